#ifndef CMF2INC_CMF_LOOP_POINT_H_
#define CMF2INC_CMF_LOOP_POINT_H_

#include <cstdint>
#include <optional>

#include "score/score_code.h"

namespace cmf2inc {

// Where a listing with a loop point loops from, as it is asked for: a step
// of the score, or a time of the song, in microseconds or in the song's own
// ticks (a MIDI song's loop mark), which falls on the step that an event at
// that time rounds to.
struct LoopPoint {
  enum Unit { kStep, kMicroseconds, kTick };
  Unit unit = kStep;
  int64_t count = 0;  // not negative

  // The step, at the song's clock; none for a time at a clock of 0.
  std::optional<int64_t> StepAt(int ticks_per_second) const {
    int64_t tick = count;
    if (unit == kStep) return count;
    if (unit == kMicroseconds) {
      if (ticks_per_second <= 0) return std::nullopt;
      constexpr int64_t kMicrosecondsPerSecond = 1000000;
      // Rounded to the nearest tick; a product past 64 bits for the
      // longest times.
      tick = static_cast<int64_t>(
          (static_cast<unsigned __int128>(count) * ticks_per_second +
           kMicrosecondsPerSecond / 2) /
          kMicrosecondsPerSecond);
    }
    return (tick + kTicksPerStep / 2) / kTicksPerStep;
  }
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_LOOP_POINT_H_
