#ifndef CMF2INC_MIDI_GENMIDI_BANK_H_
#define CMF2INC_MIDI_GENMIDI_BANK_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "common/input_source.h"
#include "common/instrument.h"
#include "common/status.h"

namespace cmf2inc {

inline constexpr std::string_view kGenMidiSignature = "#OPL_II#";
inline constexpr std::string_view kIwadSignature = "IWAD";
inline constexpr std::string_view kPwadSignature = "PWAD";
inline constexpr int kMelodicInstruments = 128;    // programs 0 to 127
inline constexpr int kPercussionInstruments = 47;  // drum notes 35 to 81
inline constexpr int kBankInstruments =
    kMelodicInstruments + kPercussionInstruments;
inline constexpr int kLowestDrumNote = 35;
inline constexpr int kHighestDrumNote = 81;

// One instrument of the bank as the listing uses it: its first voice.
struct BankInstrument {
  bool fixed_pitch = false;  // plays `fixed_note` whatever note it is given
  bool two_voices = false;   // its second voice is left out
  uint8_t fixed_note = 0;
  int16_t base_note_offset = 0;  // of the first voice
  // The first voice's registers in the order of a CMF instrument record.
  InstrumentRegisters registers{};
};

// The General MIDI instruments: 128 melodic ones, then 47 drums.
struct GenMidiBank {
  std::array<BankInstrument, kBankInstruments> instruments{};

  const BankInstrument& Melodic(int program) const {
    return instruments[program];
  }
  // Drum notes kLowestDrumNote to kHighestDrumNote.
  static int DrumIndex(int note) {
    return kMelodicInstruments + note - kLowestDrumNote;
  }
};

// Reads a GENMIDI lump, or a WAD file (IWAD or PWAD) that holds one. Fails
// with kExitNotConverted when the file is neither, or holds a broken one,
// and with the source's status when it cannot be read.
Status ReadGenMidiBank(InputSource& source, GenMidiBank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_GENMIDI_BANK_H_
