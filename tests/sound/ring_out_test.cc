#include "sound/ring_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "support/vector_sink.h"

namespace cmf2inc {
namespace {

using testing::VectorSink;

int PeakOf(std::span<const int16_t> samples) {
  int peak = 0;
  for (const int16_t sample : samples) peak = std::max(peak, std::abs(sample));
  return peak;
}

// Voice 0 at A4 with an instrument of no release (sustaining, release rate
// 0 on both operators), played for 0.1 s and keyed off, as a player that
// only keys off ends a song. With `silenced`, the end's writes follow: the
// fastest release on both operators.
void PlayAndKeyOff(OplEmulator& chip, bool silenced) {
  chip.Write(kTestRegister, kWaveformSelect);
  for (const int op : {kModulatorOffset[0], kCarrierOffset[0]}) {
    chip.Write(kCharacterBase + op, 0x21);
    chip.Write(kAttackDecayBase + op, 0xF0);
    chip.Write(kSustainReleaseBase + op, 0x00);
  }
  chip.Write(kLevelBase + kModulatorOffset[0], 0x3F);
  const OplPitch pitch = PitchOfNote(69);
  chip.Write(kFrequencyLowBase, static_cast<uint8_t>(pitch.fnumber & 0xFF));
  chip.Write(kKeyBlockBase, KeyOnValue(pitch));
  std::vector<int16_t> held(kChipRate / 10);
  chip.Generate(held);
  ASSERT_GT(PeakOf(held), 2000);
  chip.Write(kKeyBlockBase, KeyOnValue(pitch) & ~kKeyOn);
  if (silenced) {
    chip.Write(kSustainReleaseBase + kModulatorOffset[0], kFastestRelease);
    chip.Write(kSustainReleaseBase + kCarrierOffset[0], kFastestRelease);
  }
}

TEST(RingOutTest, EndsOnSilenceOrSaysThatAVoiceRingsOn) {
  const int64_t silence = kChipRate * kSilentTailMilliseconds / 1000;
  struct Case {
    bool silenced;
    int64_t margin;
  };
  for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 500}}) {
    SCOPED_TRACE(c.silenced ? "silenced" : "keyed off only");
    OplEmulator chip(kChipRate);
    PlayAndKeyOff(chip, c.silenced);
    VectorSink sink;
    const RingOutResult result = RingOut(chip, kChipRate, c.margin, sink);
    EXPECT_EQ(result.samples, static_cast<int64_t>(sink.taken.size()));
    EXPECT_FALSE(result.sink_failed);
    const std::span<const int16_t> last(sink.taken.end() - silence - c.margin,
                                        sink.taken.end());
    if (c.silenced) {
      EXPECT_TRUE(result.silent);
      // The fastest release takes a few milliseconds.
      EXPECT_LT(result.samples, silence + c.margin + kChipRate / 200);
      EXPECT_LE(PeakOf(last), kSilenceLevel);
    } else {
      EXPECT_FALSE(result.silent);
      EXPECT_EQ(result.samples, kChipRate * kLongestTailMilliseconds / 1000);
      EXPECT_GT(PeakOf(last), 2000);
    }
  }
}

TEST(RingOutTest, StopsWhereTheSinkRefuses) {
  class RefusingSink : public SampleSink {
   public:
    bool Take(std::span<const int16_t>) override { return false; }
  } sink;
  OplEmulator chip(kChipRate);
  PlayAndKeyOff(chip, false);
  const RingOutResult result = RingOut(chip, kChipRate, 0, sink);
  EXPECT_TRUE(result.sink_failed);
  EXPECT_EQ(result.samples, 0);
}

}  // namespace
}  // namespace cmf2inc
