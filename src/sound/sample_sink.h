#ifndef CMF2INC_SOUND_SAMPLE_SINK_H_
#define CMF2INC_SOUND_SAMPLE_SINK_H_

#include <cstdint>
#include <span>

namespace cmf2inc {

// Where rendered mono 16-bit samples go: a sound file, or memory in tests.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // False when the samples could not be taken; rendering then stops.
  virtual bool Take(std::span<const int16_t> samples) = 0;
};

// Takes every sample and keeps none: rendering without a sound file still
// plays every step, for the register log.
class DiscardSink : public SampleSink {
 public:
  bool Take(std::span<const int16_t>) override { return true; }
};

// Hands the same samples to two sinks: the WAV, and the report's sound.
class SplitSink : public SampleSink {
 public:
  SplitSink(SampleSink& first, SampleSink& second)
      : first_(first), second_(second) {}
  bool Take(std::span<const int16_t> samples) override {
    return first_.Take(samples) && second_.Take(samples);
  }

 private:
  SampleSink& first_;
  SampleSink& second_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_SAMPLE_SINK_H_
