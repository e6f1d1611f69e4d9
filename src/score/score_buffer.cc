#include "score/score_buffer.h"

#include "score/score_code.h"

namespace cmf2inc {

void ScoreBuffer::AppendWait(int64_t steps) {
  for (; steps > kMaxLongWaitSteps; steps -= kMaxLongWaitSteps) {
    Append(kLongWaitCode + 0xF);
    Append(0xFF);
  }
  const int n = static_cast<int>(steps) - 1;
  if (steps < kMaxShortWaitSteps) {
    Append(static_cast<uint8_t>(kShortWaitCode + n));
  } else {
    Append(static_cast<uint8_t>(kLongWaitCode + (n >> 8)));
    Append(static_cast<uint8_t>(n & 0xFF));
  }
}

}  // namespace cmf2inc
