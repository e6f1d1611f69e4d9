#include "sound/song_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "listing/listing_player_input.h"
#include "score/register_log.h"
#include "support/fixtures.h"
#include "support/run_program.h"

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

class VectorSink : public SampleSink {
 public:
  bool Take(std::span<const int16_t> samples) override {
    taken.insert(taken.end(), samples.begin(), samples.end());
    return true;
  }
  Samples taken;
};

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

// The strength of `frequency` in `samples`, Hann-windowed (Goertzel).
double Strength(std::span<const int16_t> samples, double frequency, int rate) {
  const double w = 2 * std::numbers::pi * frequency / rate;
  const double coefficient = 2 * std::cos(w);
  const double n = static_cast<double>(samples.size());
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
    const double s0 = window * samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The strongest frequency from 20 Hz to 5 kHz: a scan in steps of 1 %,
// then around the best in steps of 0.01 %.
double StrongestFrequency(std::span<const int16_t> samples, int rate) {
  auto best_between = [&](double low, double high, double ratio) {
    double best = low, strongest = -1;
    for (double f = low; f <= high; f *= ratio) {
      const double strength = Strength(samples, f, rate);
      if (strength > strongest) {
        strongest = strength;
        best = f;
      }
    }
    return best;
  };
  const double coarse = best_between(20, 5000, 1.01);
  return best_between(coarse / 1.02, coarse * 1.02, 1.0001);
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

TEST(SongRendererTest, NotesSoundAtTheirPitch) {
  constexpr int kRate = 44100;
  for (const auto& [note, hertz] : {std::pair{57, 220.0}, std::pair{69, 440.0},
                                   std::pair{81, 880.0}}) {
    Score score;
    // Program 0 on voice 4, held for 16 steps of 1/16 second.
    score.blocks[2] = {0x41, static_cast<uint8_t>(note), 0xDF, 0xFF};
    const Rendered rendered = Render(score, kRate, 96);
    ASSERT_GE(rendered.samples.size(), size_t{kRate});
    const std::span<const int16_t> held(rendered.samples.data() + kRate / 10,
                                        kRate / 2);
    const double measured = StrongestFrequency(held, kRate);
    EXPECT_NEAR(measured, hertz, hertz / 100) << "note " << note;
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
      block.insert(block.end(), {static_cast<uint8_t>(voice << 4 | 1), 69,
                                 0xD0, static_cast<uint8_t>(0x90 | voice),
                                 0xFF});
    }
    const Rendered rendered = Render(score, c.rate, c.clock);
    const std::string where = "rate " + std::to_string(c.rate) + ", clock " +
                              std::to_string(c.clock);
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
    EXPECT_EQ(rendered.summary.samples - rendered.summary.tail_samples,
              c.body)
        << where;
    EXPECT_LT(rendered.summary.tail_samples, c.rate / 10) << where;
    const int64_t silence = c.rate * kSilentTailMilliseconds / 1000;
    ASSERT_GE(rendered.summary.tail_samples, silence) << where;
    EXPECT_LE(PeakOf({rendered.samples.end() - silence,
                      rendered.samples.end()}), kSilenceLevel)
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
           Case{1, 44100, 96, 2756},           // 2,756.25
           Case{2, 44100, 96, 5513},           // 5,512.5
           Case{3, 44100, 96, 8269},           // 8,268.75
           Case{131, 44100, 96, 361069},       // 361,068.75
           Case{1000001, 44100, 96, 2756252756},  // .25
           Case{1, 44100, 144, 1838},          // 1,837.5
           Case{2, 44100, 144, 3675},
           Case{3, 44100, 144, 5513},          // 5,512.5
           Case{1000001, 44100, 144, 1837501838},  // .5
           Case{1, 22050, 96, 1378},           // 1,378.125
           Case{3, 22050, 96, 4134},           // 4,134.375
           Case{131, 22050, 96, 180534},       // 180,534.375
           Case{5, 8000, 7, 34286},            // 34,285.71...
           Case{7, 8000, 7, 48000},
           Case{1, 48000, 65535, 4},           // 4.39...
           Case{16777215, 48000, 1, 4831837920000},
       }) {
    EXPECT_EQ(StepStartSample(c.step, c.rate, c.clock), c.sample)
        << "step " << c.step << " at " << c.rate << " Hz, clock " << c.clock;
  }
}

TEST(SongRendererTest, AnUndyingSoundGetsThreeSecondsOfTail) {
  Score score;
  score.instruments = {kEndless};
  score.blocks[0] = {0x01, 69, 0xD3, 0xFF};
  const Rendered rendered = Render(score, 8000, 96);
  EXPECT_EQ(rendered.summary.tail_samples, 3 * 8000);
  EXPECT_EQ(rendered.summary.samples, 4 * 500 + 3 * 8000);
  EXPECT_GT(PeakOf({rendered.samples.end() - 80, rendered.samples.end()}),
            1000);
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
  const std::string demo =
      testing::ReadWholeFile(std::string(CMF2INC_SOURCE_DIR) + "/examples/demo.cmf");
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
