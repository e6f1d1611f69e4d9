#include "sound/sample_decimator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace cmf2inc {
namespace {

// Taps per side for each step of the factor: a transition band of about a
// tenth of the input rate over the factor.
constexpr int kHalfWidthPerFactor = 16;
// The filter passes up to 0.9 of the new rate's half.
constexpr double kCutoff = 0.45;
constexpr size_t kOutputChunk = 4096;

// A Blackman-windowed sinc low-pass of gain 1.
std::vector<float> LowPass(int factor, int half_width) {
  const double cutoff = kCutoff / factor;  // cycles per input sample
  const int count = 2 * half_width + 1;
  std::vector<double> taps(static_cast<size_t>(count));
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const double n = i - half_width;
    const double sinc =
        n == 0 ? 2 * cutoff
               : std::sin(2 * std::numbers::pi * cutoff * n) /
                     (std::numbers::pi * n);
    const double phase = 2 * std::numbers::pi * i / (count - 1);
    const double window =
        0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
    taps[static_cast<size_t>(i)] = sinc * window;
    sum += sinc * window;
  }
  std::vector<float> scaled;
  for (const double tap : taps) scaled.push_back(static_cast<float>(tap / sum));
  return scaled;
}

}  // namespace

int DecimationFactor(int rate, int lowest) {
  assert(rate > 0 && lowest > 0);
  for (int factor = rate / lowest; factor > 1; --factor) {
    if (rate % factor == 0) return factor;
  }
  return 1;
}

SampleDecimator::SampleDecimator(int factor, SampleSink& next)
    : factor_(factor),
      half_width_(kHalfWidthPerFactor * factor),
      taps_(LowPass(factor, half_width_)),
      next_(next) {
  assert(factor >= 1);
}

bool SampleDecimator::Take(std::span<const int16_t> samples) {
  if (failed_) return false;
  held_.insert(held_.end(), samples.begin(), samples.end());
  taken_ += static_cast<int64_t>(samples.size());
  // An output sample is ready once its filter's last tap has come in.
  while (next_output_ * factor_ + half_width_ < taken_) {
    Emit(next_output_ * factor_);
    ++next_output_;
    if (output_.size() == kOutputChunk && !Flush()) return false;
  }
  // Keep what the next output's filter still reaches back to.
  const int64_t keep_from =
      std::max<int64_t>(held_start_, next_output_ * factor_ - half_width_);
  held_.erase(held_.begin(), held_.begin() + (keep_from - held_start_));
  held_start_ = keep_from;
  return true;
}

bool SampleDecimator::Finish() {
  if (failed_) return false;
  for (; next_output_ * factor_ < taken_; ++next_output_) {
    Emit(next_output_ * factor_);
  }
  return Flush();
}

void SampleDecimator::Emit(int64_t center) {
  // Silence outside the samples taken.
  const int64_t first = std::max(center - half_width_, held_start_);
  const int64_t end = std::min(center + half_width_ + 1, taken_);
  float sum = 0;
  for (int64_t at = first; at < end; ++at) {
    sum += taps_[static_cast<size_t>(at - center + half_width_)] *
           static_cast<float>(held_[static_cast<size_t>(at - held_start_)]);
  }
  output_.push_back(
      static_cast<int16_t>(std::clamp(std::lround(sum), -32768L, 32767L)));
}

bool SampleDecimator::Flush() {
  if (!output_.empty() && !next_.Take(output_)) failed_ = true;
  output_.clear();
  return !failed_;
}

}  // namespace cmf2inc
