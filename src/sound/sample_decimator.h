#ifndef CMF2INC_SOUND_SAMPLE_DECIMATOR_H_
#define CMF2INC_SOUND_SAMPLE_DECIMATOR_H_

// Lowers the rate of a stream of samples by a whole factor: a low-pass
// filter below the new rate's half, then every factor-th sample. The
// report's sound is the WAV's samples made smaller this way.
//
// Each output sample is the float sum of its taps' products, added in the
// taps' order; silence stands outside the samples taken. The filter works
// on many output samples at once, one tap at a time, so that the sums
// vectorise and each still adds its products in the same order.

#include <cstdint>
#include <span>
#include <vector>

#include "sound/sample_sink.h"

namespace cmf2inc {

// The largest whole factor that divides `rate` and leaves at least
// `lowest` samples a second; 1 when none does.
int DecimationFactor(int rate, int lowest);

// The filter's taps for `factor`: a low-pass of gain 1, 32 * factor + 1
// taps centred on the output sample.
std::vector<float> DecimationTaps(int factor);

class SampleDecimator : public SampleSink {
 public:
  SampleDecimator(int factor, SampleSink& next);

  bool Take(std::span<const int16_t> samples) override;
  // Passes on the last samples, whose filter reaches past the end (silence
  // there): n samples taken become ceil(n / factor). False when `next`
  // refused samples, now or before.
  bool Finish();

 private:
  // Filters the output samples whose last tap has come in.
  bool EmitReady();
  // Filters up to `ready` output samples from next_output_ on, as many as
  // output_ has room for, and hands output_ on when it is full.
  bool FilterNext(int64_t ready);
  // Filters `count` output samples from next_output_ on onto output_.
  void Filter(size_t count);
  bool Flush();

  const int factor_;
  const int half_width_;     // taps on each side of the centre
  std::vector<float> taps_;  // 2 * half_width_ + 1
  SampleSink& next_;
  // Input from held_start_ on, as floats; before the first sample (held_start_
  // negative) and after Finish, silence.
  std::vector<float> held_;
  int64_t held_start_ = 0;
  int64_t taken_ = 0;          // input samples so far
  int64_t next_output_ = 0;    // centred on input sample next_output_ * factor_
  std::vector<float> phases_;  // Filter's input, dealt by phase
  std::vector<float> sums_;
  std::vector<int16_t> output_;
  bool failed_ = false;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_SAMPLE_DECIMATOR_H_
