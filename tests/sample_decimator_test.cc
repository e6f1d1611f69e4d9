#include "sound/sample_decimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace cmf2inc {
namespace {

class VectorSink : public SampleSink {
 public:
  bool Take(std::span<const int16_t> samples) override {
    taken.insert(taken.end(), samples.begin(), samples.end());
    return true;
  }
  std::vector<int16_t> taken;
};

TEST(SampleDecimatorTest, FactorDividesTheRate) {
  struct Case {
    int rate, factor;
  };
  for (const Case& c : {Case{44100, 2}, Case{48000, 2}, Case{22050, 1},
                        Case{96000, 4}, Case{192000, 8}, Case{32000, 1},
                        Case{44101, 1}, Case{8000, 1}}) {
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
    sine[i] = static_cast<int16_t>(
        std::lround(10000 * std::sin(2 * std::numbers::pi * hertz * i / 44100)));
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

}  // namespace
}  // namespace cmf2inc
