#ifndef CMF2INC_PREVIEW_SAMPLE_SINK_H_
#define CMF2INC_PREVIEW_SAMPLE_SINK_H_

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

}  // namespace cmf2inc

#endif  // CMF2INC_PREVIEW_SAMPLE_SINK_H_
