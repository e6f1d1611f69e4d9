#ifndef CMF2INC_COMMON_HEX_BYTE_H_
#define CMF2INC_COMMON_HEX_BYTE_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace cmf2inc {

// Every byte in the listing is written as "0", two uppercase hex digits and
// "h" (0BCh). The 256 items are built once at compile time so the writers
// copy four characters instead of formatting.
struct HexItemTable {
  std::array<char, 256 * 4> text{};

  constexpr HexItemTable() {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (int value = 0; value < 256; ++value) {
      text[value * 4 + 0] = '0';
      text[value * 4 + 1] = kDigits[value >> 4];
      text[value * 4 + 2] = kDigits[value & 15];
      text[value * 4 + 3] = 'h';
    }
  }
};

inline constexpr HexItemTable kHexItems;

// The four-character listing form of one byte.
constexpr std::string_view HexItem(uint8_t value) {
  return std::string_view(&kHexItems.text[value * 4], 4);
}

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_HEX_BYTE_H_
