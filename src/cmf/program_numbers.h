#ifndef CMF2INC_CMF_PROGRAM_NUMBERS_H_
#define CMF2INC_CMF_PROGRAM_NUMBERS_H_

#include <array>
#include <cstdint>
#include <vector>

#include "cmf/input_stream.h"

namespace cmf2inc {

// The score's program numbers for the song's programs when the listing is
// fitted: the programs that the song's notes use are numbered 0, 1, 2, ...
// by how many notes use them (ties: the program used first), so that the
// 15 a VoiceEvent can load are the 15 that play the most notes.
struct ProgramNumbers {
  static constexpr uint8_t kNotKept = 255;

  // By song program: its number in the score, or kNotKept.
  std::array<uint8_t, 256> score_program;
  // The song programs in the order of their numbers: at most 15.
  std::vector<uint8_t> kept;
  int programs_used = 0;  // the distinct programs the notes use
};

// Reads the event stream from the input's position to its end and numbers
// the programs of the notes that a fitted listing can carry: notes of 127
// or below whose program has one of the song's `instrument_count` records,
// drums of rhythm mode aside.
ProgramNumbers NumberPrograms(InputStream& input, int instrument_count);

// Whether a channel's notes are drums: rhythm mode plays channels 11 to 15
// (12 to 16 as messages number them) on the chip's drum voices.
inline bool IsDrumChannel(int channel) { return channel >= 11; }

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_PROGRAM_NUMBERS_H_
