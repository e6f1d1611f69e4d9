#include "report/base64.h"

namespace cmf2inc {

std::string Base64(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const uint32_t group = uint32_t{bytes[at]} << 16 |
                           uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
    text += kDigits[group >> 18];
    text += kDigits[group >> 12 & 63];
    text += kDigits[group >> 6 & 63];
    text += kDigits[group & 63];
  }
  const size_t left = bytes.size() - at;
  if (left > 0) {
    const uint32_t group = uint32_t{bytes[at]} << 16 |
                           (left == 2 ? uint32_t{bytes[at + 1]} << 8 : 0);
    text += kDigits[group >> 18];
    text += kDigits[group >> 12 & 63];
    text += left == 2 ? kDigits[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

}  // namespace cmf2inc
