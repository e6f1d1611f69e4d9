#ifndef CMF2INC_SOUND_SAMPLE_DECIMATOR_H_
#define CMF2INC_SOUND_SAMPLE_DECIMATOR_H_

// Lowers the rate of a stream of samples by a whole factor: a low-pass
// filter below the new rate's half, then every factor-th sample. The
// report's sound is the WAV's samples made smaller this way.

#include <cstdint>
#include <span>
#include <vector>

#include "sound/sample_sink.h"

namespace cmf2inc {

// The largest whole factor that divides `rate` and leaves at least
// `lowest` samples a second; 1 when none does.
int DecimationFactor(int rate, int lowest);

class SampleDecimator : public SampleSink {
 public:
  SampleDecimator(int factor, SampleSink& next);

  bool Take(std::span<const int16_t> samples) override;
  // Passes on the last samples, whose filter reaches past the end (silence
  // there): n samples taken become ceil(n / factor). False when `next`
  // refused samples, now or before.
  bool Finish();

 private:
  // Filters around input sample `center` into the output buffer.
  void Emit(int64_t center);
  bool Flush();

  const int factor_;
  const int half_width_;      // taps on each side of the centre
  std::vector<float> taps_;   // 2 * half_width_ + 1
  SampleSink& next_;
  std::vector<int16_t> held_;  // input from held_start_ on
  int64_t held_start_ = 0;
  int64_t taken_ = 0;        // input samples so far
  int64_t next_output_ = 0;  // centred on input sample next_output_ * factor_
  std::vector<int16_t> output_;
  bool failed_ = false;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_SAMPLE_DECIMATOR_H_
