#include "sound/rate_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cassert>

namespace cmf2inc {
namespace {

constexpr size_t kOutputChunk = 4096;

soxr_t CreateSoxr(int input_rate, int output_rate) {
  // 16 bits in and out without dither, so that the same song always makes
  // the same samples and silence stays 0. soxr's high quality: a linear
  // phase filter flat to 91 % of the lower rate's half, at 20 bits of
  // precision, more than 16-bit samples can show.
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  soxr_t converter =
      soxr_create(input_rate, output_rate, 1, &error, &io, &quality, nullptr);
  // It fails only on bad settings or no memory: neither is the user's.
  assert(error == nullptr && converter != nullptr);
  return converter;
}

// Samples of the lower rate that InputReach counts.
constexpr int64_t kReachOfLowerRate = 128;

}  // namespace

int64_t RateConverter::InputReach(int input_rate, int output_rate) {
  if (input_rate == output_rate) return 0;
  const int64_t lower = std::min(input_rate, output_rate);
  return (kReachOfLowerRate * input_rate + lower - 1) / lower;
}

RateConverter::RateConverter(int input_rate, int output_rate, SampleSink& next)
    : input_rate_(input_rate), output_rate_(output_rate), next_(next) {
  assert(input_rate > 0 && output_rate > 0);
  if (input_rate != output_rate) {
    soxr_ = CreateSoxr(input_rate, output_rate);
    output_.resize(kOutputChunk);
  }
}

RateConverter::~RateConverter() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

bool RateConverter::Take(std::span<const int16_t> samples) {
  if (failed_) return false;
  taken_ += static_cast<int64_t>(samples.size());
  if (soxr_ == nullptr) return Pass(samples);
  return samples.empty() || Convert(samples);
}

bool RateConverter::Finish() {
  if (failed_) return false;
  if (soxr_ == nullptr) return true;
  if (!Convert({})) return false;
  // libsoxr's last output may fall short of the length by a sample or so.
  const int64_t length =
      (2 * taken_ * output_rate_ + input_rate_) / (2 * input_rate_);
  std::fill(output_.begin(), output_.end(), int16_t{0});
  while (passed_ < length) {
    const auto n = static_cast<size_t>(std::min<int64_t>(
        length - passed_, static_cast<int64_t>(output_.size())));
    if (!Pass({output_.data(), n})) return false;
  }
  return true;
}

int64_t RateConverter::clipped_samples() const {
  return soxr_ == nullptr ? 0 : static_cast<int64_t>(*soxr_num_clips(soxr_));
}

bool RateConverter::Convert(std::span<const int16_t> samples) {
  const bool flushing = samples.empty();
  const int64_t length =
      (2 * taken_ * output_rate_ + input_rate_) / (2 * input_rate_);
  for (;;) {
    size_t used = 0;
    size_t made = 0;
    const soxr_error_t error =
        soxr_process(soxr_, flushing ? nullptr : samples.data(), samples.size(),
                     &used, output_.data(), output_.size(), &made);
    assert(error == nullptr);
    (void)error;
    samples = samples.subspan(used);
    // Past the end, only the filter's tail: never more than the length.
    if (flushing) {
      made = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(made), length - passed_));
    }
    if (made > 0 && !Pass({output_.data(), made})) return false;
    if (flushing ? made == 0 : samples.empty() && made < output_.size()) {
      return true;
    }
  }
}

bool RateConverter::Pass(std::span<const int16_t> samples) {
  if (!next_.Take(samples)) {
    failed_ = true;
    return false;
  }
  passed_ += static_cast<int64_t>(samples.size());
  return true;
}

}  // namespace cmf2inc
