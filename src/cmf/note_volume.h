#ifndef CMF2INC_CMF_NOTE_VOLUME_H_
#define CMF2INC_CMF_NOTE_VOLUME_H_

// How loud a note plays: its velocity made the volume byte of its voice
// event. A player takes volume byte V as an attenuation of the carrier,
// 3Fh - (V SHR 2) steps of 0.75 dB below the level of the instrument's
// record, so a curve is a number of such steps for each velocity.

#include <array>
#include <cstdint>
#include <span>

#include "common/instrument.h"
#include "score/score_code.h"

namespace cmf2inc {

enum class VelocityCurve : uint8_t {
  kNone,  // every note at its instrument's level (kNoteVolume)
  // A CMF song's: Creative's driver sets the carrier's level from the
  // velocity and the instrument's own level, linear in the chip's steps;
  // velocity 127 plays the instrument's level, velocity 0 half of it.
  kCmfDriver,
  // A MIDI song's: General MIDI's squared curve, (velocity / 127)^2 in
  // power, 40 log10(velocity / 127) dB.
  kGeneralMidi,
};

inline constexpr int kQuietestAttenuation = 0x3F;  // steps of 0.75 dB

// The volume byte that plays the instrument `steps` below its own level:
// kNoteVolume for 0.
inline constexpr uint8_t VolumeByteFor(int steps) {
  return static_cast<uint8_t>((kQuietestAttenuation - steps) << 2 | 2);
}

static_assert(VolumeByteFor(0) == kNoteVolume);

// The steps a volume byte plays below the instrument's level.
inline constexpr int AttenuationOf(uint8_t volume) {
  return kQuietestAttenuation - (volume >> 2);
}

// Creative's driver: for a carrier 40h byte L, it writes the level
// 63 - (((v OR 80h) * (63 - (L AND 3Fh))) SHR 8). This is the steps by
// which velocity `velocity` plays below velocity 127, so that the loudest
// notes keep the instrument's level exactly.
int CmfDriverAttenuation(uint8_t carrier_level, int velocity);

// General MIDI's curve in the chip's steps, rounded; the quietest
// velocities end at the chip's quietest.
int GeneralMidiAttenuation(int velocity);

// The volume byte of every velocity, for the listing's programs: the
// translator reads it for each note of a fitted listing.
class NoteVolumes {
 public:
  // `records` are the listing's, by its program numbers (at most the 15 a
  // voice event can load are used).
  void Set(VelocityCurve curve, std::span<const InstrumentRegisters> records);

  // `program` below kLoadablePrograms.
  uint8_t Of(uint8_t program, uint8_t velocity) const {
    return bytes_[program][velocity & 0x7F];
  }

 private:
  std::array<std::array<uint8_t, 128>, kLoadablePrograms> bytes_{};
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_NOTE_VOLUME_H_
