#ifndef CMF2INC_REPORT_BASE64_H_
#define CMF2INC_REPORT_BASE64_H_

#include <cstdint>
#include <span>
#include <string>

#include "common/byte_sink.h"
#include "common/status.h"

namespace cmf2inc {

// The bytes in standard base64 (RFC 4648, with padding), for a data: URI.
std::string Base64(std::span<const uint8_t> bytes);

// The same digits written to `sink` a piece at a time, so that they are
// never all held at once. Fails as the sink's first failed write.
Status WriteBase64(std::span<const uint8_t> bytes, ByteSink& sink);

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_BASE64_H_
