#ifndef CMF2INC_SCORE_SONG_LENGTH_H_
#define CMF2INC_SCORE_SONG_LENGTH_H_

// How long a score plays, known before a note of it is played: its steps at
// a clock. A preview checks it against its cap before it renders, so that a
// few bytes cannot make it play (and write) for years.

#include <cstdint>

#include "score/reference_player.h"

namespace cmf2inc {

struct SongLength {
  int64_t steps = 0;         // the song's steps, before its end
  int ticks_per_second = 0;  // the clock it plays at; a step is 6 ticks

  double Seconds() const;
  // Whether it ends within `seconds`; exact, in whole ticks.
  bool PlaysWithin(int64_t seconds) const;
};

// Reads the blocks' waits; takes time in their bytes, not in their steps.
// The song plays once and then `loops` more times from its restarts.
SongLength LengthOf(const PlayerInput& input, int ticks_per_second,
                    int64_t loops = 0);

// Where song step `step` begins, in units of which `units_per_second` make
// a second (samples, milliseconds, a timer's ticks): rounded to the nearest
// unit from the song's start, exactly, so that no error adds up over steps.
int64_t StepStart(int64_t step, int64_t units_per_second, int ticks_per_second);

// The same for step `log_step` of a register log: start-up (0) and the
// first step both begin at 0, log step s at song step s - 1.
inline int64_t LogStepStart(int64_t log_step, int64_t units_per_second,
                            int ticks_per_second) {
  return StepStart(log_step > 0 ? log_step - 1 : 0, units_per_second,
                   ticks_per_second);
}

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_SONG_LENGTH_H_
