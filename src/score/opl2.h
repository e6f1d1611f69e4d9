#ifndef CMF2INC_SCORE_OPL2_H_
#define CMF2INC_SCORE_OPL2_H_

// The FM chip (OPL2) as every player of the score code drives it: its
// register layout, the one pitch method, and the register-write interface
// behind which a chip, an emulator or a log can stand.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "score/score_code.h"

namespace cmf2inc {

// Register bases. Operator registers add the operator's offset, voice
// registers the voice number.
inline constexpr int kTestRegister = 0x01;  // bit 5 enables waveforms
inline constexpr uint8_t kWaveformSelect = 0x20;
inline constexpr int kLastChipRegister = 0xF5;  // a reset clears 01h to F5h
inline constexpr int kCharacterBase = 0x20;     // AM, VIB, EG, KSR, MULT
inline constexpr int kLevelBase = 0x40;         // key scale level, attenuation
inline constexpr int kAttackDecayBase = 0x60;
inline constexpr int kSustainReleaseBase = 0x80;
inline constexpr int kWaveformBase = 0xE0;
inline constexpr int kFrequencyLowBase = 0xA0;  // F-number, low 8 bits
inline constexpr int kKeyBlockBase = 0xB0;      // key on, block, F-number 9-8
inline constexpr int kFeedbackBase = 0xC0;      // feedback, connection
inline constexpr int kRhythmRegister = 0xBD;    // rhythm mode, the drums' keys

inline constexpr uint8_t kKeyOn = 0x20;          // bit 5 of B0h+v
inline constexpr uint8_t kRhythmMode = 0x20;     // bit 5 of BDh
inline constexpr uint8_t kAttenuation = 0x3F;    // bits 5-0 of 40h+op
inline constexpr uint8_t kKeyScaleLevel = 0xC0;  // bits 7-6 of 40h+op
// 80h+op: sustain level 0 (which a release does not read) and release rate
// 15, the chip's fastest.
inline constexpr uint8_t kFastestRelease = 0x0F;

inline constexpr std::array<uint8_t, kVoiceCount> kModulatorOffset = {
    0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
inline constexpr std::array<uint8_t, kVoiceCount> kCarrierOffset = {
    0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15};

// Whether the OPL2 has register `reg` (0 to FFh): 01h to 04h, 08h, the
// operator registers of its 18 operators (20h to F5h, offsets 00h to 15h
// but 06h, 07h, 0Eh and 0Fh), the voice registers of its nine voices (A0h,
// B0h, C0h to +8) and BDh. Writing any other register does nothing.
bool IsChipRegister(int reg);

// A note's setting of A0h+v and B0h+v.
struct OplPitch {
  int block = 0;    // 0 to 7
  int fnumber = 0;  // 0 to 1023
};

// MIDI note `note` (0 to 127): block note / 12 - 1 and the F-number of its
// pitch class from one table of twelve. Notes below block 0 take half the
// F-number in block 0; notes above block 7 take block 7 with the F-number
// doubled for each block missing, then halved (an octave lower) until it
// fits ten bits.
OplPitch PitchOfNote(int note);

// The B0h+v value that keys `pitch` on.
inline uint8_t KeyOnValue(OplPitch pitch) {
  return static_cast<uint8_t>(kKeyOn | pitch.block << 2 | pitch.fnumber >> 8);
}

// Where a player's register writes go. The player announces each step of
// its register log before that step's writes: step 0 is start-up, step s
// the s-th call that plays the song.
class OplRegisters {
 public:
  virtual ~OplRegisters() = default;
  virtual void BeginStep(int64_t /*step*/) {}
  virtual void Write(int reg, uint8_t value) = 0;
};

// Hands every step and write on to each of `targets`, in their order (a
// log and the register files of one run).
class RegisterFanOut : public OplRegisters {
 public:
  explicit RegisterFanOut(std::vector<OplRegisters*> targets)
      : targets_(std::move(targets)) {}
  void BeginStep(int64_t step) override {
    for (OplRegisters* target : targets_) target->BeginStep(step);
  }
  void Write(int reg, uint8_t value) override {
    for (OplRegisters* target : targets_) target->Write(reg, value);
  }

 private:
  std::vector<OplRegisters*> targets_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_OPL2_H_
