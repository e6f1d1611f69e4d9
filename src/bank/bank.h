#ifndef CMF2INC_BANK_BANK_H_
#define CMF2INC_BANK_BANK_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/instrument.h"

namespace cmf2inc {

// The file formats a bank or an instrument is read from.
enum class BankFormat {
  kGenMidiLump,  // DMX's GENMIDI lump, alone (an OP2 file)
  kWad,          // a Doom WAD file that holds a GENMIDI lump
  kWopl,         // Wohlstand's OPL3 bank
  kAdLibBnk,     // AdLib's instrument bank
  kHmiBnk,       // HMI's variant of it (version 0.0)
  kIbk,          // Creative's instrument bank
  kTmb,          // the Apogee Sound System's timbre bank
  kAilLibrary,   // the Audio Interface Library's global timbre library
  kSbBank,       // SBI records one after another (Linux's std.sb)
  kO3Bank,       // the same with four-operator records (std.o3)
  kSbi,          // one Sound Blaster instrument
  kAdLibIns,     // one AdLib instrument
};

// How the format is named in messages, --help and the report: "WOPL".
std::string_view BankFormatName(BankFormat format);

// What an instrument of the bank has that a voice of the listing cannot
// carry.
enum class BankVoices {
  kOne,            // one voice of two operators: all of it is kept
  kTwoVoices,      // two voices (DMX's double voice, WOPL's pseudo four
                   // operators): the second is left out
  kFourOperators,  // one voice of four operators (OPL3): the second pair is
                   // left out
};

// One instrument of a bank as the listing uses it: its first two-operator
// voice, and the note it plays.
struct BankInstrument {
  // The voice's registers in the order of a CMF instrument record.
  InstrumentRegisters registers{};
  BankVoices voices = BankVoices::kOne;
  // A waveform only an OPL3 has (4 to 7) was made the nearest OPL2 one.
  bool opl3_waveform = false;
  bool fixed_pitch = false;  // plays `fixed_note` whatever note it is given
  uint8_t fixed_note = 0;
  int16_t note_offset = 0;  // added to the note it is given
  std::string name;         // empty where the format names none

  // The note this instrument plays for a MIDI key, before it is brought
  // into the chip's range.
  int NoteFor(int key) const {
    return fixed_pitch ? fixed_note : key + note_offset;
  }
};

inline constexpr int kMelodicPrograms = 128;  // General MIDI programs 0 to 127
inline constexpr int kDrumKeys = 128;         // drum instruments by MIDI key

// A bank as read from its file: melodic instruments by number (the first
// 128 are the General MIDI programs; a bank of another kind may hold more,
// which --instrument can name) and percussion by MIDI key. An instrument the
// file leaves empty is absent.
struct Bank {
  BankFormat format = BankFormat::kGenMidiLump;
  // Which of the file's banks this is, where it holds more than one, as the
  // report names it: "melodic bank 0 of 3, percussion bank 0 of 1".
  std::string part;
  std::vector<std::optional<BankInstrument>> melodic;
  std::array<std::optional<BankInstrument>, kDrumKeys> percussion;

  bool HasPercussion() const;
  // Melodic instrument `program`, or none.
  const BankInstrument* Melodic(int program) const;
  const BankInstrument* Drum(int key) const;

  // The instruments a MIDI song can use, as one range of numbers: the
  // General MIDI programs, then the drums by key.
  static constexpr int kSlots = kMelodicPrograms + kDrumKeys;
  static int DrumSlot(int key) { return kMelodicPrograms + key; }
  const BankInstrument* Slot(int slot) const {
    return slot < kMelodicPrograms ? Melodic(slot)
                                   : Drum(slot - kMelodicPrograms);
  }
};

// The bank as messages and the report name it: its file, its format and
// which of the file's banks it is, "bank.wopl (WOPL, melodic bank 1 of 3,
// percussion bank 0 of 1)".
std::string BankDescription(const std::string& file, const Bank& bank);

// An OPL3-only waveform (4 to 7) as the OPL2 waveform whose harmonics are
// nearest: 4 (alternating sine) 1, 5 (alternating absolute sine) 0, 6
// (square) 0, 7 (derived square) 3. OPL2 waveforms stay as they are.
uint8_t Opl2Waveform(uint8_t waveform);

// Registers given in the order of a CMF record, with any OPL3-only waveform
// (a waveform byte of 4 to 7) made an OPL2 one; `opl3_waveform` tells
// whether one was.
void SetRegisters(BankInstrument& instrument,
                  const InstrumentRegisters& registers);

// An instrument of the 11 register bytes at `record`, in the order of a CMF
// record, as IBK, TMB and SBI files store them; none where they are all
// zero, which is how those files leave an instrument empty (its attack
// rates of 0 would never sound).
std::optional<BankInstrument> RecordInstrument(const uint8_t* record);

// The text of a fixed-size name field, up to its first zero byte, with the
// trailing spaces left out.
std::string FieldText(const uint8_t* field, size_t size);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_BANK_H_
