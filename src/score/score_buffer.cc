#include "score/score_buffer.h"

namespace cmf2inc {

void ScoreBuffer::AppendWait(int64_t steps) {
  assert(steps >= 1);
  for (; steps > kLongestWait; steps -= kLongestWait) {
    Append(EncodeScoreWait(kLongestWait));
  }
  Append(EncodeScoreWait(static_cast<int>(steps)));
}

}  // namespace cmf2inc
