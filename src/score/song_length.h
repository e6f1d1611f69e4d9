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
SongLength LengthOf(const PlayerInput& input, int ticks_per_second);

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_SONG_LENGTH_H_
