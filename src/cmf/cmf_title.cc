#include "cmf/cmf_title.h"

#include <array>
#include <cstdint>

namespace cmf2inc {

std::string ReadCmfTitle(InputSource& song) {
  std::array<uint8_t, 2> field{};
  if (song.ReadAt(kTitleOffsetField, field.data(), field.size()).count !=
      field.size()) {
    return "";
  }
  const int offset = field[0] | field[1] << 8;
  if (offset == 0) return "";
  std::array<uint8_t, kLongestTitle> text{};
  const InputSource::ReadResult read =
      song.ReadAt(offset, text.data(), text.size());
  std::string title;
  for (size_t i = 0; i < read.count && text[i] != 0; ++i) {
    const bool printable = text[i] >= 0x20 && text[i] <= 0x7E;
    title += printable ? static_cast<char>(text[i]) : '?';
  }
  return title;
}

}  // namespace cmf2inc
