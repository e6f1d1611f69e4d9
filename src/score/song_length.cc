#include "score/song_length.h"

#include <cassert>

#include "score/score_code.h"

namespace cmf2inc {

double SongLength::Seconds() const {
  assert(ticks_per_second > 0);
  return static_cast<double>(steps) * kTicksPerStep / ticks_per_second;
}

bool SongLength::PlaysWithin(int64_t seconds) const {
  assert(ticks_per_second > 0 && steps >= 0 && seconds >= 0);
  // A pass's steps stay below 2^25, a song's loops below 2^30 and clocks
  // below 2^16: neither side can wrap for any cap below 2^40.
  assert(seconds < (int64_t{1} << 40));
  return steps * kTicksPerStep <= seconds * ticks_per_second;
}

SongLength LengthOf(const PlayerInput& input, int ticks_per_second,
                    int64_t loops) {
  assert(ticks_per_second > 0);
  return {.steps = PlayedSteps(input, loops),
          .ticks_per_second = ticks_per_second};
}

int64_t StepStart(int64_t step, int64_t units_per_second,
                  int ticks_per_second) {
  assert(step >= 0 && units_per_second > 0 && ticks_per_second > 0);
  const int64_t scaled = 2 * step * kTicksPerStep * units_per_second;
  return (scaled + ticks_per_second) / (2 * int64_t{ticks_per_second});
}

}  // namespace cmf2inc
