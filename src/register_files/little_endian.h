#ifndef CMF2INC_REGISTER_FILES_LITTLE_ENDIAN_H_
#define CMF2INC_REGISTER_FILES_LITTLE_ENDIAN_H_

// The register files' numbers are all little-endian.

#include <cstdint>
#include <string>

namespace cmf2inc {

inline void AppendUint8(std::string& bytes, uint32_t value) {
  bytes += static_cast<char>(value & 0xFF);
}

inline void AppendUint16(std::string& bytes, uint32_t value) {
  AppendUint8(bytes, value);
  AppendUint8(bytes, value >> 8);
}

inline void AppendUint32(std::string& bytes, uint32_t value) {
  AppendUint16(bytes, value);
  AppendUint16(bytes, value >> 16);
}

// Sets the 32-bit number at `at`, which the bytes already hold.
inline void PutUint32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
  }
}

}  // namespace cmf2inc

#endif  // CMF2INC_REGISTER_FILES_LITTLE_ENDIAN_H_
