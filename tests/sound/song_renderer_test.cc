#include "sound/song_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "listing/listing_player_input.h"
#include "score/register_log.h"
#include "sound/opl_emulator.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/vector_sink.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// A plain sine: the modulator at its quietest (3Fh) barely touches the
// carrier, which sounds at full level with an instant attack, holds while
// keyed on and dies within milliseconds of the key-off.
const InstrumentRegisters kSine = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0,
                                   0x0F, 0x0F, 0x00, 0x00, 0x00};
// The same carrier with no release: it sounds on after its key-off.
const InstrumentRegisters kEndless = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0,
                                      0x00, 0x00, 0x00, 0x00, 0x00};

using testing::VectorSink;

struct Rendered {
  RenderSummary summary;
  Samples samples;
};

struct Score {
  std::vector<InstrumentRegisters> instruments = {kSine};
  std::array<Bytes, kBlockCount> blocks = {Bytes{0xFF}, Bytes{0xFF},
                                           Bytes{0xFF}, Bytes{0xFF}};
  PlayerInput input() const {
    PlayerInput input;
    input.instruments = instruments;
    for (int b = 0; b < kBlockCount; ++b) input.blocks[b] = blocks[b];
    return input;
  }
};

Rendered Render(const Score& score, int rate, int clock) {
  RenderSettings settings;
  settings.sample_rate = rate;
  settings.ticks_per_second = clock;
  VectorSink sink;
  Rendered rendered;
  rendered.summary = RenderSong(score.input(), settings, sink);
  rendered.samples = std::move(sink.taken);
  EXPECT_EQ(rendered.summary.samples,
            static_cast<int64_t>(rendered.samples.size()));
  return rendered;
}

// Appends the bytes of a wait of `steps` (several codes past 4,096).
void AppendWait(Bytes& block, int steps) {
  for (; steps > 0; steps -= kLongestWait) {
    const CodeBytes wait = EncodeRowWait(std::min(steps, kLongestWait));
    block.insert(block.end(), wait.span().begin(), wait.span().end());
  }
}

// The first sample from `from` on whose magnitude passes a tenth of a loud
// carrier's peak.
int64_t Onset(const Samples& samples, int64_t from) {
  for (auto i = static_cast<size_t>(from); i < samples.size(); ++i) {
    if (std::abs(samples[i]) > 400) return static_cast<int64_t>(i);
  }
  return -1;
}

int PeakOf(std::span<const int16_t> samples) {
  int peak = 0;
  for (const int16_t sample : samples) peak = std::max(peak, std::abs(sample));
  return peak;
}

// The frequency of a sine-like sound in Hz: the slope of a least-squares
// line through the times of its rising zero crossings, each placed between
// its two samples.
double CrossingFrequency(std::span<const int16_t> samples, int rate) {
  std::vector<double> crossings;
  for (size_t i = 1; i < samples.size(); ++i) {
    const double before = samples[i - 1], now = samples[i];
    if (before < 0 && now >= 0) {
      crossings.push_back(static_cast<double>(i - 1) + before / (before - now));
    }
  }
  const double n = static_cast<double>(crossings.size());
  if (n < 2) return 0;
  double sum_k = 0, sum_t = 0, sum_kk = 0, sum_kt = 0;
  for (size_t k = 0; k < crossings.size(); ++k) {
    sum_k += static_cast<double>(k);
    sum_t += crossings[k];
    sum_kk += static_cast<double>(k) * static_cast<double>(k);
    sum_kt += static_cast<double>(k) * crossings[k];
  }
  const double period =
      (n * sum_kt - sum_k * sum_t) / (n * sum_kk - sum_k * sum_k);
  return rate / period;
}

double Cents(double frequency, double reference) {
  return 1200 * std::log2(frequency / reference);
}

// The chip computes its samples at its own rate, where a note's pitch is
// exact; every other rate is converted from it and keeps that pitch.
TEST(SongRendererTest, NotesKeepTheChipsPitchAtEveryRate) {
  for (const int note : {45, 57, 69, 81, 96}) {
    Score score;
    // Program 0 on voice 4, held for 16 steps of 1/16 second.
    score.blocks[2] = {0x41, static_cast<uint8_t>(note), 0xDF, 0xFF};
    auto measure = [&](int rate) {
      const Rendered rendered = Render(score, rate, 96);
      EXPECT_GE(rendered.samples.size(), size_t(rate));
      if (rendered.samples.size() < size_t(rate)) return 0.0;
      // 0.1 s to 0.9 s: the note held, away from its start and end.
      return CrossingFrequency(
          {rendered.samples.data() + rate / 10, size_t(rate) * 8 / 10}, rate);
    };
    const OplPitch pitch = PitchOfNote(note);
    const double chip_hertz =
        pitch.fnumber * double{kChipRate} / (1 << (20 - pitch.block));
    const double at_chip_rate = measure(kChipRate);
    EXPECT_NEAR(Cents(at_chip_rate, chip_hertz), 0, 0.01) << "note " << note;
    for (const int rate : {22050, 44100, 48000}) {
      EXPECT_NEAR(Cents(measure(rate), at_chip_rate), 0, 0.1)
          << "note " << note << " at " << rate << " Hz";
    }
  }
}

TEST(SongRendererTest, NotesBeginAtTheirStepsAndSilenceSurroundsThem) {
  struct Case {
    int rate, clock;
    std::array<int, 3> steps;  // of the notes, in blocks 0, 1 and 3
    int64_t body;  // samples to the song's end, a step after the last note
  };
  // 2,756.25, 264.6, 1,837.5 and 945 samples per step: fractions that would
  // add up over the steps, one of a half, and a whole number.
  for (const Case& c : {Case{44100, 96, {8, 21, 50}, 140569},
                        Case{44100, 1000, {8, 333, 1000}, 264865},
                        Case{44100, 144, {8, 21, 50}, 93713},
                        Case{22050, 140, {8, 37, 90}, 85995}}) {
    Score score;
    const int blocks[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
      Bytes& block = score.blocks[blocks[i]];
      block.clear();
      AppendWait(block, c.steps[i]);
      const uint8_t voice = static_cast<uint8_t>(i + 2);
      // Voice i + 2 loads program 0, note 69, released a step later.
      block.insert(block.end(), {static_cast<uint8_t>(voice << 4 | 1), 69, 0xD0,
                                 static_cast<uint8_t>(0x90 | voice), 0xFF});
    }
    const Rendered rendered = Render(score, c.rate, c.clock);
    const std::string where =
        "rate " + std::to_string(c.rate) + ", clock " + std::to_string(c.clock);
    const double millisecond = c.rate / 1000.0;
    const double step = 6.0 * c.rate / c.clock;  // samples

    int64_t from = 0;
    for (const int at : c.steps) {
      const int64_t onset = Onset(rendered.samples, from);
      ASSERT_GE(onset, 0) << where << ": no note at step " << at;
      EXPECT_NEAR(static_cast<double>(onset), at * step, millisecond)
          << where << ": the note of step " << at;
      if (from == 0) {
        const auto before = static_cast<size_t>(at * step - millisecond);
        EXPECT_EQ(PeakOf({rendered.samples.data(), before}), 0)
            << where << ": sound before the first note";
      }
      from = onset + static_cast<int64_t>(step) + 5 * c.rate / 1000;
    }

    // The song ends a step after the last note, when it is released; its
    // release dies away at once, and the tail ends on silence.
    EXPECT_EQ(rendered.summary.song_steps, c.steps[2] + 1) << where;
    EXPECT_EQ(rendered.summary.samples - rendered.summary.tail_samples, c.body)
        << where;
    EXPECT_LT(rendered.summary.tail_samples, c.rate / 10) << where;
    const int64_t silence = c.rate * kSilentTailMilliseconds / 1000;
    ASSERT_GE(rendered.summary.tail_samples, silence) << where;
    EXPECT_LE(
        PeakOf({rendered.samples.end() - silence, rendered.samples.end()}),
        kSilenceLevel)
        << where;
    EXPECT_EQ(rendered.summary.saturated_samples, 0) << where;
  }
}

TEST(SongRendererTest, StepsStartAtTheNearestSample) {
  // Step s at s * 6 * rate / clock samples, a half rounded up, with no
  // error added up over the steps.
  struct Case {
    int64_t step;
    int rate, clock;
    int64_t sample;
  };
  for (const Case& c : {
           Case{0, 44100, 96, 0},
           Case{1, 44100, 96, 2756},              // 2,756.25
           Case{2, 44100, 96, 5513},              // 5,512.5
           Case{3, 44100, 96, 8269},              // 8,268.75
           Case{131, 44100, 96, 361069},          // 361,068.75
           Case{1000001, 44100, 96, 2756252756},  // .25
           Case{1, 44100, 144, 1838},             // 1,837.5
           Case{2, 44100, 144, 3675},
           Case{3, 44100, 144, 5513},              // 5,512.5
           Case{1000001, 44100, 144, 1837501838},  // .5
           Case{1, 22050, 96, 1378},               // 1,378.125
           Case{3, 22050, 96, 4134},               // 4,134.375
           Case{131, 22050, 96, 180534},           // 180,534.375
           Case{5, 8000, 7, 34286},                // 34,285.71...
           Case{7, 8000, 7, 48000},
           Case{1, 48000, 65535, 4},  // 4.39...
           Case{16777215, 48000, 1, 4831837920000},
       }) {
    EXPECT_EQ(StepStartSample(c.step, c.rate, c.clock), c.sample)
        << "step " << c.step << " at " << c.rate << " Hz, clock " << c.clock;
  }
}

// With no release (rate 0) the note would sound on for ever after its
// key-off; the end silences it at once.
TEST(SongRendererTest, ANoteWithoutReleaseFallsSilentAtTheEnd) {
  Score score;
  score.instruments = {kEndless};
  score.blocks[0] = {0x01, 69, 0xD3, 0xFF};
  const Rendered rendered = Render(score, 8000, 96);
  EXPECT_GT(PeakOf({rendered.samples.data() + 1000, 1000}), 1000);
  EXPECT_FALSE(rendered.summary.still_sounding);
  EXPECT_EQ(rendered.summary.samples - rendered.summary.tail_samples, 2000);
  // The fastest release, then the silence that ends the tail.
  EXPECT_LT(rendered.summary.tail_samples, 8000 / 20);
  EXPECT_LE(PeakOf({rendered.samples.end() - 80, rendered.samples.end()}),
            kSilenceLevel);
}

TEST(SongRendererTest, StopsAtTheFirstSamplesTheSinkRefuses) {
  class RefusingSink : public SampleSink {
   public:
    bool Take(std::span<const int16_t> samples) override {
      ++calls;
      if (calls == 3) return false;
      taken += static_cast<int64_t>(samples.size());
      return true;
    }
    int calls = 0;
    int64_t taken = 0;
  } sink;
  Score score;
  score.blocks[0] = {0x01, 69, 0xE0, 0xFF, 0xFF};  // 256 steps, 16 s
  RenderSettings settings;
  settings.sample_rate = 8000;
  settings.ticks_per_second = 96;
  const RenderSummary summary = RenderSong(score.input(), settings, sink);
  EXPECT_TRUE(summary.sink_failed);
  EXPECT_EQ(sink.calls, 3);
  EXPECT_EQ(summary.samples, sink.taken);
}

TEST(SongRendererTest, PlaysTheDemoListingToItsEndAndCopiesItsRegisters) {
  const std::string demo = testing::ReadWholeFile(
      std::string(CMF2INC_SOURCE_DIR) + "/examples/demo.cmf");
  const testing::Converted converted =
      testing::ConvertBytes(Bytes(demo.begin(), demo.end()));
  const ListingReading reading = ReadListing(converted.listing);
  ASSERT_TRUE(reading.problems.empty());
  const PlayerInput input = PlayerInputOf(reading.listing);

  RegisterLog copy;
  std::vector<int64_t> progress;
  RenderSettings settings;
  settings.sample_rate = 11025;
  settings.ticks_per_second = 96;
  settings.register_copy = &copy;
  settings.progress = [&](int64_t done, int64_t total) {
    EXPECT_EQ(total, SongSteps(input) + 1);
    progress.push_back(done);
  };
  VectorSink sink;
  const RenderSummary summary = RenderSong(input, settings, sink);

  EXPECT_EQ(copy.text(), PlayToRegisterLog(input));
  ASSERT_EQ(progress.size(), static_cast<size_t>(summary.song_steps + 2));
  EXPECT_EQ(progress.front(), 1);
  EXPECT_EQ(progress.back(), summary.song_steps + 1);
  // Four bars of 192 ticks, the last notes ending 6 ticks early and the
  // end of the track 24 ticks later; something sounds in every eighth of a
  // second of it.
  EXPECT_EQ(summary.song_steps, (4 * 192 - 6 + 24) / 6);
  const int64_t body = summary.samples - summary.tail_samples;
  EXPECT_EQ(body, StepStartSample(summary.song_steps, 11025, 96));
  for (int64_t at = 0; at + 1378 <= body - 4 * 689; at += 1378) {
    EXPECT_GT(PeakOf({sink.taken.data() + at, 1378}), 200)
        << "silent at " << at / 11025.0 << " s";
  }
  EXPECT_EQ(summary.saturated_samples, 0);
}

}  // namespace
}  // namespace cmf2inc
