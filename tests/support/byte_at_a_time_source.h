#ifndef CMF2INC_TESTS_SUPPORT_BYTE_AT_A_TIME_SOURCE_H_
#define CMF2INC_TESTS_SUPPORT_BYTE_AT_A_TIME_SOURCE_H_

#include <algorithm>
#include <cstdint>
#include <span>

#include "cmf/input_stream.h"

namespace cmf2inc::testing {

// A file that gives at most one byte a read, so that an input's window
// ends inside every event and is refilled at every byte.
class ByteAtATimeSource : public InputSource {
 public:
  explicit ByteAtATimeSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  ReadResult ReadAt(int64_t offset, uint8_t* destination,
                    size_t count) override {
    return bytes_.ReadAt(offset, destination, std::min<size_t>(count, 1));
  }

 private:
  MemorySource bytes_;
};

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_BYTE_AT_A_TIME_SOURCE_H_
