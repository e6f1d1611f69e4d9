#include "cmf/event_reader.h"

#include <limits>

namespace cmf2inc {

// A saturated value still takes another digit of a variable-length number.
static_assert(kSaturatedTicks <
              (std::numeric_limits<uint64_t>::max() - 0x7F) / 128);

EventReader::Bytes::Refilled EventReader::Bytes::Refill(InputStream& input,
                                                        size_t used) {
  input.Consume(used);
  const uint8_t byte = input.ReadByte();
  return {byte, ViewOf(input)};
}

EventReader::Bytes::View EventReader::Bytes::SkipBeyond(InputStream& input,
                                                        size_t used,
                                                        uint64_t count) {
  input.Consume(used);
  input.Skip(count);
  return ViewOf(input);
}

}  // namespace cmf2inc
