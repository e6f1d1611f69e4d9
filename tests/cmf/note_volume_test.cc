#include "cmf/note_volume.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cmf2inc {
namespace {

// The driver's level for velocity v on an instrument of carrier byte L, as
// its formula writes it: 63 - (((v OR 80h) * (63 - (L AND 3Fh))) SHR 8).
int DriverLevel(int carrier, int velocity) {
  return 63 - (((velocity | 0x80) * (63 - (carrier & 0x3F))) >> 8);
}

TEST(NoteVolumeTest, CmfVelocitiesPlayTheDriversLevelsBelowVelocity127) {
  for (int carrier = 0; carrier < 256; ++carrier) {
    SCOPED_TRACE(carrier);
    for (int velocity = 0; velocity < 128; ++velocity) {
      EXPECT_EQ(CmfDriverAttenuation(static_cast<uint8_t>(carrier), velocity),
                DriverLevel(carrier, velocity) - DriverLevel(carrier, 127));
    }
  }
  // An instrument at full level: velocity 0 half of it, about 24 dB down.
  EXPECT_EQ(CmfDriverAttenuation(0x00, 127), 0);
  EXPECT_EQ(CmfDriverAttenuation(0x00, 64), 15);
  EXPECT_EQ(CmfDriverAttenuation(0x80, 0), 31);
  // A silent one stays as it is.
  EXPECT_EQ(CmfDriverAttenuation(0x3F, 1), 0);
}

TEST(NoteVolumeTest, MidiVelocitiesFollowGeneralMidisSquaredCurve) {
  EXPECT_EQ(GeneralMidiAttenuation(127), 0);
  EXPECT_EQ(GeneralMidiAttenuation(64), 16);  // 11.9 dB
  EXPECT_EQ(GeneralMidiAttenuation(100), 6);  // 4.15 dB
  EXPECT_EQ(GeneralMidiAttenuation(16), 48);  // 36.0 dB
  EXPECT_EQ(GeneralMidiAttenuation(1), kQuietestAttenuation);
  for (int velocity = 1; velocity < 128; ++velocity) {
    const double decibels = 40 * std::log10(127.0 / velocity);
    EXPECT_NEAR(GeneralMidiAttenuation(velocity) * 0.75,
                std::min(decibels, 47.25), 0.375)
        << velocity;
  }
}

// A louder note never gets a smaller volume byte than a softer one of its
// program, and velocity 127 keeps the instrument's level (FEh).
TEST(NoteVolumeTest, VolumeBytesRiseWithTheVelocityToTheInstrumentsLevel) {
  std::vector<InstrumentRegisters> records(kLoadablePrograms);
  for (size_t p = 0; p < records.size(); ++p) {
    records[p][kCarrierLevelByte] = static_cast<uint8_t>(p * 17);
  }
  for (const VelocityCurve curve :
       {VelocityCurve::kNone, VelocityCurve::kCmfDriver,
        VelocityCurve::kGeneralMidi}) {
    NoteVolumes volumes;
    volumes.Set(curve, records);
    for (uint8_t p = 0; p < kLoadablePrograms; ++p) {
      EXPECT_EQ(volumes.Of(p, 127), kNoteVolume);
      for (uint8_t v = 1; v < 128; ++v) {
        EXPECT_GE(volumes.Of(p, v), volumes.Of(p, v - 1))
            << int{p} << " " << int{v};
        EXPECT_EQ(volumes.Of(p, v) & 3, 2);  // V SHR 2 is what a player reads
      }
    }
  }
  NoteVolumes none;
  none.Set(VelocityCurve::kNone, records);
  EXPECT_EQ(none.Of(3, 1), kNoteVolume);
  EXPECT_EQ(VolumeByteFor(AttenuationOf(0x8A)), 0x8A);
}

}  // namespace
}  // namespace cmf2inc
