#include "sound/sample_decimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "support/vector_sink.h"

namespace cmf2inc {
namespace {

using testing::VectorSink;

TEST(SampleDecimatorTest, FactorDividesTheRate) {
  struct Case {
    int rate, factor;
  };
  for (const Case& c :
       {Case{44100, 2}, Case{48000, 2}, Case{22050, 1}, Case{96000, 4},
        Case{192000, 8}, Case{32000, 1}, Case{44101, 1}, Case{8000, 1}}) {
    EXPECT_EQ(DecimationFactor(c.rate, 20000), c.factor) << c.rate;
  }
}

// The peak of a sine of `hertz` at 44,100 Hz, a second of it taken in
// uneven pieces, after halving the rate.
struct Halved {
  size_t samples = 0;
  int peak = 0;  // away from the ends
};
Halved HalvedSine(double hertz, size_t count) {
  std::vector<int16_t> sine(count);
  for (size_t i = 0; i < count; ++i) {
    sine[i] = static_cast<int16_t>(std::lround(
        10000 * std::sin(2 * std::numbers::pi * hertz * i / 44100)));
  }
  VectorSink sink;
  SampleDecimator decimator(2, sink);
  for (size_t at = 0; at < count;) {
    const size_t n = std::min<size_t>(count - at, 1000 + at % 777);
    EXPECT_TRUE(decimator.Take({sine.data() + at, n}));
    at += n;
  }
  EXPECT_TRUE(decimator.Finish());
  Halved halved;
  halved.samples = sink.taken.size();
  for (size_t i = 100; i + 100 < sink.taken.size(); ++i) {
    halved.peak = std::max(halved.peak, std::abs(int{sink.taken[i]}));
  }
  return halved;
}

TEST(SampleDecimatorTest, KeepsWhatTheNewRateHoldsAndFiltersTheRest) {
  // 1 kHz passes whole; 15 kHz, past the new half rate of 11,025 Hz, would
  // fold back to 7,050 Hz: it is 40 dB down.
  const Halved low = HalvedSine(1000, 44101);
  EXPECT_EQ(low.samples, 22051u);
  EXPECT_NEAR(low.peak, 10000, 100);
  const Halved high = HalvedSine(15000, 44100);
  EXPECT_EQ(high.samples, 22050u);
  EXPECT_LT(high.peak, 100);
}

// The filter as its definition reads: each output sample the float sum of
// its taps' products in the taps' order, silence outside the input, then
// lround.
std::vector<int16_t> FilteredByDefinition(const std::vector<int16_t>& input,
                                          int factor,
                                          const std::vector<float>& taps) {
  const int half_width = static_cast<int>(taps.size() / 2);
  const auto count = static_cast<int64_t>(input.size());
  std::vector<int16_t> output;
  for (int64_t center = 0; center < count; center += factor) {
    float sum = 0;
    for (int tap = 0; tap < static_cast<int>(taps.size()); ++tap) {
      const int64_t at = center - half_width + tap;
      if (at < 0 || at >= count) continue;
      sum += taps[static_cast<size_t>(tap)] *
             static_cast<float>(input[static_cast<size_t>(at)]);
    }
    output.push_back(
        static_cast<int16_t>(std::clamp(std::lround(sum), -32768L, 32767L)));
  }
  return output;
}

TEST(SampleDecimatorTest, EachSampleIsItsFilterSummedInTheTapsOrder) {
  // Loud noise, so that the sums round anywhere and saturate; fed in
  // uneven pieces, some shorter than the filter.
  for (const int factor : {1, 2, 3, 4}) {
    SCOPED_TRACE(factor);
    for (const size_t count :
         {size_t{0}, size_t{1}, size_t{5}, size_t{40}, size_t{20011}}) {
      std::vector<int16_t> noise(count);
      uint32_t state = 12345u + static_cast<uint32_t>(count);
      for (int16_t& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<int16_t>(state >> 16);
      }
      VectorSink sink;
      SampleDecimator decimator(factor, sink);
      for (size_t at = 0; at < count;) {
        const size_t n = std::min<size_t>(count - at, 1 + at % 4099);
        ASSERT_TRUE(decimator.Take({noise.data() + at, n}));
        at += n;
      }
      ASSERT_TRUE(decimator.Finish());
      EXPECT_EQ(sink.taken,
                FilteredByDefinition(noise, factor, DecimationTaps(factor)))
          << count;
    }
  }
}

}  // namespace
}  // namespace cmf2inc
