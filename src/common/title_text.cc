#include "common/title_text.h"

namespace cmf2inc {

std::string TitleText(std::span<const uint8_t> bytes) {
  std::string title;
  for (const uint8_t byte : bytes) {
    if (byte == 0 || title.size() == kLongestTitle) break;
    title += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '?';
  }
  return title;
}

}  // namespace cmf2inc
