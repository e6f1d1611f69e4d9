#ifndef CMF2INC_CMF_LOOP_POINT_H_
#define CMF2INC_CMF_LOOP_POINT_H_

#include <cmath>
#include <cstdint>
#include <optional>

#include "score/score_code.h"

namespace cmf2inc {

// Where a listing with a loop point loops from, as it is asked for: a step
// of the score, or a time of the song, in seconds or in the song's own ticks
// (a MIDI song's loop mark), which falls on the step that an event at that
// time rounds to.
struct LoopPoint {
  enum Unit { kStep, kSeconds, kTick };
  Unit unit = kStep;
  int64_t count = 0;   // kStep, kTick
  double seconds = 0;  // kSeconds, not negative

  // The step, at the song's clock; none for seconds at a clock of 0.
  std::optional<int64_t> StepAt(int ticks_per_second) const {
    int64_t tick = count;
    switch (unit) {
      case kStep: return count;
      case kSeconds:
        if (ticks_per_second <= 0) return std::nullopt;
        tick = std::llround(seconds * ticks_per_second);
        break;
      case kTick: break;
    }
    return (tick + kTicksPerStep / 2) / kTicksPerStep;
  }
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_LOOP_POINT_H_
