#ifndef CMF2INC_CMF_PROGRAM_NUMBERS_H_
#define CMF2INC_CMF_PROGRAM_NUMBERS_H_

#include <array>
#include <cstdint>
#include <vector>

#include "cmf/input_stream.h"

namespace cmf2inc {

// Where a fitted listing's notes find their instruments. A source is a
// number for one instrument record: the song's record r is source r.
// A program the song has no record for plays record program % count, as
// Creative's driver plays it (it takes every program change modulo the
// song's instrument count); a song without records has none to give.
struct InstrumentSources {
  static constexpr int kNone = -1;
  static constexpr int kCount = 256;  // of the numbers a source can have

  int record_count = 0;

  // The source of a note of `channel` on the song's program `program`.
  int Of(int /*channel*/, uint8_t program) const {
    if (program < record_count) return program;
    return record_count > 0 ? program % record_count : kNone;
  }
  // Whether the song has no record of its own for `program`.
  bool LacksRecord(uint8_t program) const { return program >= record_count; }
};

// The score's program numbers for the instruments when the listing is
// fitted: the sources that the song's notes play are numbered 0, 1, 2, ...
// by how many notes use them (ties: the source used first), so that the
// 15 a VoiceEvent can load are the 15 that play the most notes.
struct ProgramNumbers {
  static constexpr uint8_t kNotKept = 255;

  // By source: its number in the score, or kNotKept.
  std::array<uint8_t, InstrumentSources::kCount> score_program;
  // The sources in the order of their numbers: at most 15.
  std::vector<int> kept;
  int programs_used = 0;  // the distinct sources the notes play
};

// Reads the event stream from the input's position to its end and numbers
// the sources of the notes that a fitted listing can carry: notes of 127
// or below that have a source, drums of rhythm mode aside.
ProgramNumbers NumberPrograms(InputStream& input,
                              const InstrumentSources& sources);

// Whether a channel's notes are drums: rhythm mode plays channels 11 to 15
// on the chip's drum voices.
inline bool IsDrumChannel(int channel) { return channel >= 11; }

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_PROGRAM_NUMBERS_H_
