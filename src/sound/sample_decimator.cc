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
    const double sinc = n == 0 ? 2 * cutoff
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

// The nearest whole number, halves away from 0, within 16 bits: lround's
// result, in steps that vectorise. The sum plus a half is exact in double.
int16_t Rounded(float sum) {
  const double halfway = static_cast<double>(sum) + (sum < 0 ? -0.5 : 0.5);
  const double held = std::clamp(halfway, -32768.5, 32767.5);
  return static_cast<int16_t>(static_cast<int32_t>(held));
}

}  // namespace

std::vector<float> DecimationTaps(int factor) {
  assert(factor >= 1);
  return LowPass(factor, kHalfWidthPerFactor * factor);
}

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
      taps_(DecimationTaps(factor)),
      next_(next),
      held_(static_cast<size_t>(half_width_), 0.0f),
      held_start_(-half_width_) {
  assert(factor >= 1);
}

bool SampleDecimator::Take(std::span<const int16_t> samples) {
  if (failed_) return false;
  held_.insert(held_.end(), samples.begin(), samples.end());
  taken_ += static_cast<int64_t>(samples.size());
  return EmitReady();
}

bool SampleDecimator::Finish() {
  if (failed_) return false;
  // Silence past the end, for the last filters to reach into.
  const int64_t outputs = (taken_ + factor_ - 1) / factor_;
  const int64_t reach = (outputs - 1) * factor_ + half_width_ + 1;
  held_.resize(static_cast<size_t>(std::max(reach, taken_) - held_start_),
               0.0f);
  while (next_output_ < outputs) {
    if (!FilterNext(outputs - next_output_)) return false;
  }
  return Flush();
}

bool SampleDecimator::EmitReady() {
  // An output sample is ready once its filter's last tap has come in.
  while (next_output_ * factor_ + half_width_ < taken_) {
    const int64_t ready =
        (taken_ - half_width_ - 1) / factor_ + 1 - next_output_;
    if (!FilterNext(ready)) return false;
  }
  // Keep what the next output's filter still reaches back to.
  const int64_t keep_from = next_output_ * factor_ - half_width_;
  assert(keep_from >= held_start_);
  held_.erase(held_.begin(), held_.begin() + (keep_from - held_start_));
  held_start_ = keep_from;
  return true;
}

bool SampleDecimator::FilterNext(int64_t ready) {
  const size_t room = kOutputChunk - output_.size();
  const auto count =
      static_cast<size_t>(std::min<int64_t>(ready, static_cast<int64_t>(room)));
  Filter(count);
  next_output_ += static_cast<int64_t>(count);
  return output_.size() < kOutputChunk || Flush();
}

bool SampleDecimator::Flush() {
  if (!output_.empty() && !next_.Take(output_)) failed_ = true;
  output_.clear();
  return !failed_;
}

void SampleDecimator::Filter(size_t count) {
  assert(count > 0);
  const int64_t first_tap_at = next_output_ * factor_ - half_width_;
  const size_t factor = static_cast<size_t>(factor_);
  const size_t reach = (count - 1) * factor + taps_.size();
  assert(first_tap_at >= held_start_);
  assert(first_tap_at + static_cast<int64_t>(reach) <=
         held_start_ + static_cast<int64_t>(held_.size()));
  const float* input = held_.data() + (first_tap_at - held_start_);

  // The input dealt into its phases, so that a tap reads every output's
  // sample from consecutive floats: output i's tap t is input
  // i * factor + t, phase t % factor at i + t / factor.
  const size_t phase_length = (reach + factor - 1) / factor;
  phases_.resize(factor * phase_length);
  for (size_t phase = 0; phase < factor; ++phase) {
    float* dealt = phases_.data() + phase * phase_length;
    for (size_t at = phase; at < reach; at += factor) *dealt++ = input[at];
  }

  sums_.assign(count, 0.0f);
  float* sums = sums_.data();
  for (size_t tap = 0; tap < taps_.size(); ++tap) {
    const float weight = taps_[tap];
    const float* at =
        phases_.data() + tap % factor * phase_length + tap / factor;
    for (size_t i = 0; i < count; ++i) sums[i] += weight * at[i];
  }
  const size_t start = output_.size();
  output_.resize(start + count);
  int16_t* output = output_.data() + start;
  for (size_t i = 0; i < count; ++i) output[i] = Rounded(sums[i]);
}

}  // namespace cmf2inc
