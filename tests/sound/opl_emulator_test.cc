#include "sound/opl_emulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace cmf2inc {
namespace {

// Keys `voices` voices on, each two operators added at full level.
void KeyOnLoudVoices(OplEmulator& chip, int voices) {
  chip.Write(kTestRegister, kWaveformSelect);
  for (int voice = 0; voice < voices; ++voice) {
    for (const int op : {kModulatorOffset[voice], kCarrierOffset[voice]}) {
      chip.Write(kCharacterBase + op, 0x21);
      chip.Write(kLevelBase + op, 0x00);
      chip.Write(kAttackDecayBase + op, 0xF0);
      chip.Write(kSustainReleaseBase + op, 0x0F);
    }
    chip.Write(kFeedbackBase + voice, 0x01);
    const OplPitch pitch = PitchOfNote(45 + 7 * voice);
    chip.Write(kFrequencyLowBase + voice, pitch.fnumber & 0xFF);
    chip.Write(kKeyBlockBase + voice, KeyOnValue(pitch));
  }
}

int Peak(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (const int16_t s : samples) peak = std::max(peak, std::abs(s));
  return peak;
}

TEST(OplEmulatorTest, MixesDownWithoutGainAndCountsWhereTheChipSaturates) {
  std::vector<int16_t> samples(44100 / 5);

  OplEmulator one(44100);
  KeyOnLoudVoices(one, 1);
  one.Generate(samples);
  // Two operators at full level peak at twice 4,085, the loudest an
  // operator gives: a quarter of full scale, neither summed nor halved.
  EXPECT_GT(Peak(samples), 2 * 4085 * 95 / 100);
  EXPECT_LE(Peak(samples), 2 * 4085);
  EXPECT_EQ(one.saturated_samples(), 0);

  OplEmulator nine(44100);
  KeyOnLoudVoices(nine, 9);
  nine.Generate(samples);
  EXPECT_GE(Peak(samples), 32767);
  EXPECT_GT(nine.saturated_samples(), 0);
  EXPECT_LT(nine.saturated_samples(), static_cast<int64_t>(samples.size()));
}

TEST(OplEmulatorTest, ASilentChipGivesZeros) {
  OplEmulator chip(48000);
  std::vector<int16_t> samples(5000, 1);
  chip.Generate(samples);
  EXPECT_EQ(Peak(samples), 0);
}

}  // namespace
}  // namespace cmf2inc
