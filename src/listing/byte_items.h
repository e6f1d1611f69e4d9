#ifndef CMF2INC_LISTING_BYTE_ITEMS_H_
#define CMF2INC_LISTING_BYTE_ITEMS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cmf2inc {

// How a byte is written in the listing: always four characters, so that the
// rows keep their columns in every syntax.
inline constexpr size_t kByteItemWidth = 4;
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

enum class ByteForm : uint8_t {
  kSuffixH,   // "0", two uppercase hex digits, "h": 0BCh
  kPrefix0x,  // "0x" and two uppercase hex digits: 0xBC
};

// The 256 items of one form, built at compile time so the writers copy four
// characters instead of formatting.
class ByteItems {
 public:
  explicit constexpr ByteItems(ByteForm form) : form_(form) {
    for (int value = 0; value < 256; ++value) {
      char* item = &text_[value * kByteItemWidth];
      const char high = kHexDigits[value >> 4];
      const char low = kHexDigits[value & 15];
      if (form == ByteForm::kSuffixH) {
        item[0] = '0', item[1] = high, item[2] = low, item[3] = 'h';
      } else {
        item[0] = '0', item[1] = 'x', item[2] = high, item[3] = low;
      }
    }
  }

  std::string_view operator[](uint8_t value) const {
    return std::string_view(&text_[value * kByteItemWidth], kByteItemWidth);
  }
  ByteForm form() const { return form_; }

 private:
  std::array<char, 256 * kByteItemWidth> text_{};
  ByteForm form_;
};

inline constexpr ByteItems kSuffixHItems(ByteForm::kSuffixH);
inline constexpr ByteItems kPrefix0xItems(ByteForm::kPrefix0x);

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_BYTE_ITEMS_H_
