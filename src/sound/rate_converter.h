#ifndef CMF2INC_SOUND_RATE_CONVERTER_H_
#define CMF2INC_SOUND_RATE_CONVERTER_H_

// Changes the rate of a stream of samples with libsoxr, so that the sound
// keeps its exact pitch and timing at any output rate: the emulator runs at
// the chip's own rate, and this makes the preview's rate of it. Equal rates
// pass the samples on as they are.

#include <cstdint>
#include <span>
#include <vector>

#include "sound/sample_sink.h"

struct soxr;

namespace cmf2inc {

class RateConverter : public SampleSink {
 public:
  // How far, in input samples, the conversion smears a sound in time,
  // with a margin: libsoxr's filter spans about 76 samples of the lower
  // rate either side. 0 when the rates are equal.
  static int64_t InputReach(int input_rate, int output_rate);

  RateConverter(int input_rate, int output_rate, SampleSink& next);
  ~RateConverter() override;
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  bool Take(std::span<const int16_t> samples) override;
  // Passes on the last samples, whose filter reaches past the end (silence
  // there): n samples taken become round(n * output / input) in all. False
  // when `next` refused samples, now or before.
  bool Finish();

  // Output samples that libsoxr clipped to 16 bits (its filter can
  // overshoot a sound at full scale).
  int64_t clipped_samples() const;

 private:
  // Passes on what libsoxr has made of `samples` (an empty span: of the
  // end), up to the output's length.
  bool Convert(std::span<const int16_t> samples);
  bool Pass(std::span<const int16_t> samples);

  const int64_t input_rate_;
  const int64_t output_rate_;
  SampleSink& next_;
  soxr* soxr_ = nullptr;  // none when the rates are equal
  std::vector<int16_t> output_;
  int64_t taken_ = 0;   // input samples
  int64_t passed_ = 0;  // output samples
  bool failed_ = false;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_RATE_CONVERTER_H_
