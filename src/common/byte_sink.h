#ifndef CMF2INC_COMMON_BYTE_SINK_H_
#define CMF2INC_COMMON_BYTE_SINK_H_

#include <cstddef>
#include <string>

#include "common/status.h"

namespace cmf2inc {

// Where an output's bytes go: an output file in the programs, a string in
// tests, the fuzzer and wherever a text is read back.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all n bytes.
  virtual Status Write(const char* data, size_t n) = 0;
};

class StringSink : public ByteSink {
 public:
  Status Write(const char* data, size_t n) override {
    text.append(data, n);
    return Status();
  }
  std::string text;
};

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_BYTE_SINK_H_
