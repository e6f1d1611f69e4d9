#include "sound/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/vector_sink.h"

namespace cmf2inc {
namespace {

using Samples = std::vector<int16_t>;
using testing::VectorSink;

// `count` samples of a 1 kHz sine at `rate`, at a third of full scale.
Samples Sine(int rate, int64_t count) {
  Samples samples;
  for (int64_t i = 0; i < count; ++i) {
    samples.push_back(static_cast<int16_t>(
        std::lround(10000 * std::sin(2 * std::numbers::pi * 1000 * i / rate))));
  }
  return samples;
}

// Fed in pieces of `piece` samples.
Samples Convert(const Samples& input, int from, int to, size_t piece) {
  VectorSink sink;
  RateConverter converter(from, to, sink);
  for (size_t at = 0; at < input.size(); at += piece) {
    const size_t n = std::min(piece, input.size() - at);
    EXPECT_TRUE(converter.Take({input.data() + at, n}));
  }
  EXPECT_TRUE(converter.Finish());
  EXPECT_EQ(converter.clipped_samples(), 0);
  return sink.taken;
}

TEST(RateConverterTest, KeepsTheSoundsLengthTimingAndLevel) {
  struct Case {
    int from, to;
    int64_t count;
    size_t piece;
  };
  for (const Case c :
       {Case{49716, 44100, 49716, 4096}, Case{49716, 22050, 12345, 1},
        Case{49716, 48000, 1001, 100000}, Case{49716, 192000, 7777, 333},
        Case{49716, 8000, 3, 1}}) {
    SCOPED_TRACE(std::to_string(c.to) + " Hz");
    const Samples output =
        Convert(Sine(c.from, c.count), c.from, c.to, c.piece);
    // round(n * to / from) samples.
    EXPECT_EQ(static_cast<int64_t>(output.size()),
              (2 * c.count * c.to + c.from) / (2 * c.from));
    if (c.count < c.from / 10) continue;
    // Away from the ends, the same sine sampled at the new rate.
    const Samples expected = Sine(c.to, static_cast<int64_t>(output.size()));
    for (size_t i = output.size() / 10; i < output.size() * 9 / 10; ++i) {
      ASSERT_NEAR(output[i], expected[i], 10) << "sample " << i;
    }
  }
}

TEST(RateConverterTest, EqualRatesPassTheSamplesOnAsTheyAre) {
  const Samples input = Sine(44100, 5000);
  EXPECT_EQ(Convert(input, 44100, 44100, 777), input);
}

TEST(RateConverterTest, StopsAtTheFirstSamplesTheSinkRefuses) {
  class RefusingSink : public SampleSink {
   public:
    bool Take(std::span<const int16_t>) override {
      ++calls;
      return false;
    }
    int calls = 0;
  } sink;
  RateConverter converter(49716, 44100, sink);
  const Samples input = Sine(49716, 49716);
  EXPECT_FALSE(converter.Take(input));
  EXPECT_FALSE(converter.Take(input));
  EXPECT_FALSE(converter.Finish());
  EXPECT_EQ(sink.calls, 1);
}

}  // namespace
}  // namespace cmf2inc
