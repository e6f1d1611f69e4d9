#ifndef CMF2INC_CMF_PROGRAM_NUMBERS_H_
#define CMF2INC_CMF_PROGRAM_NUMBERS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cmf/input_stream.h"
#include "common/instrument.h"

namespace cmf2inc {

// Instruments an FM bank lends a fitted listing for the programs a CMF
// song has no record for (cmf2inc --bank with a CMF song): its General MIDI
// programs, and its percussion by key for the drum channel.
struct LentInstruments {
  struct Drum {
    InstrumentRegisters registers{};
    uint8_t note = 0;  // the note it plays, 0 to 127
  };
  static constexpr int kPrograms = 128;
  static constexpr int kKeys = 128;
  // A MIDI song's drum channel, the tenth.
  static constexpr int kDrumChannel = 9;

  std::array<std::optional<InstrumentRegisters>, kPrograms> melodic;
  std::array<std::optional<Drum>, kKeys> drums;
};

// Where a fitted listing's notes find their instruments. A source is a
// number for one instrument record: the song's record r is source r, a
// lent program p kLentProgram + p, a lent drum of key k kLentDrum + k.
// A program the song has no record for plays the bank's instrument where
// one is lent (on the drum channel, the drum of the note's key), else
// record program % count, as Creative's driver plays it (it takes every
// program change modulo the song's instrument count); a song without
// records, and without a bank's instrument, has none to give.
struct InstrumentSources {
  static constexpr int kNone = -1;
  static constexpr int kLentProgram = 256;
  static constexpr int kLentDrum = kLentProgram + LentInstruments::kPrograms;
  static constexpr int kCount = kLentDrum + LentInstruments::kKeys;

  int record_count = 0;
  const LentInstruments* lent = nullptr;  // none without a bank

  // The source of a note of `channel` on the song's program `program`.
  int Of(int channel, uint8_t program, uint8_t note) const {
    if (program < record_count) return program;
    if (lent != nullptr) {
      if (channel == LentInstruments::kDrumChannel) {
        if (note < LentInstruments::kKeys && lent->drums[note]) {
          return kLentDrum + note;
        }
      } else if (program < LentInstruments::kPrograms &&
                 lent->melodic[program]) {
        return kLentProgram + program;
      }
    }
    return record_count > 0 ? program % record_count : kNone;
  }
  // Whether `source` is a record of the song's that another program's
  // notes play, `program` having none.
  bool IsBorrowed(int source, uint8_t program) const {
    return source < kLentProgram && program >= record_count;
  }
  // The note a note plays with `source`: a drum's own.
  uint8_t NoteOf(int source, uint8_t note) const {
    return source >= kLentDrum ? lent->drums[source - kLentDrum]->note : note;
  }
  // The record of `source`, of the song's `records` or the lent ones.
  InstrumentRegisters RecordOf(
      int source, std::span<const InstrumentRegisters> records) const;
  // Where it comes from, as the report says it: "the song's record 2",
  // "the bank's program 30", "the bank's drum of key 36".
  std::string Origin(int source) const;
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
// (12 to 16 as messages number them) on the chip's drum voices.
inline bool IsDrumChannel(int channel) { return channel >= 11; }

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_PROGRAM_NUMBERS_H_
