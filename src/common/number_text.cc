#include "common/number_text.h"

namespace cmf2inc {

std::string Plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string GroupedPlural(int64_t count, std::string_view one,
                          std::string_view many) {
  return Grouped(count) + " " + std::string(count == 1 ? one : many);
}

std::string Grouped(int64_t value) {
  const std::string digits = std::to_string(
      value < 0 ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  std::string grouped = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string HexDigits(uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

}  // namespace cmf2inc
