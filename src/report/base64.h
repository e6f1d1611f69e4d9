#ifndef CMF2INC_REPORT_BASE64_H_
#define CMF2INC_REPORT_BASE64_H_

#include <cstdint>
#include <span>
#include <string>

namespace cmf2inc {

// The bytes in standard base64 (RFC 4648, with padding), for a data: URI.
std::string Base64(std::span<const uint8_t> bytes);

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_BASE64_H_
