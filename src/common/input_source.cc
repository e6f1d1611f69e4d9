#include "common/input_source.h"

#include <algorithm>
#include <cstring>

namespace cmf2inc {

InputSource::ReadResult MemorySource::ReadAt(int64_t offset,
                                             uint8_t* destination,
                                             size_t count) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) {
    return {};
  }
  const size_t n = std::min(count, bytes_.size() - static_cast<size_t>(offset));
  std::memcpy(destination, bytes_.data() + offset, n);
  return {n, Status()};
}

}  // namespace cmf2inc
