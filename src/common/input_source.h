#ifndef CMF2INC_COMMON_INPUT_SOURCE_H_
#define CMF2INC_COMMON_INPUT_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/status.h"

namespace cmf2inc {

// Where an input's bytes come from, read at any offset: the open file in
// the programs, memory in tests, the fuzzer and for a song built in memory.
class InputSource {
 public:
  struct ReadResult {
    size_t count = 0;  // 0 at end of file, or when the read failed
    Status status;
  };
  virtual ~InputSource() = default;
  virtual ReadResult ReadAt(int64_t offset, uint8_t* destination,
                            size_t count) = 0;
};

// Bytes in memory, which the source does not own.
class MemorySource : public InputSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  ReadResult ReadAt(int64_t offset, uint8_t* destination,
                    size_t count) override;

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_INPUT_SOURCE_H_
