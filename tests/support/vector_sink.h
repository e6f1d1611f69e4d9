#ifndef CMF2INC_TESTS_SUPPORT_VECTOR_SINK_H_
#define CMF2INC_TESTS_SUPPORT_VECTOR_SINK_H_

#include <cstdint>
#include <span>
#include <vector>

#include "sound/sample_sink.h"

namespace cmf2inc::testing {

// Keeps every sample it takes.
class VectorSink : public SampleSink {
 public:
  bool Take(std::span<const int16_t> samples) override {
    taken.insert(taken.end(), samples.begin(), samples.end());
    return true;
  }
  std::vector<int16_t> taken;
};

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_VECTOR_SINK_H_
