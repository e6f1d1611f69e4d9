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
  return TitleText(std::span<const uint8_t>(text).first(read.count));
}

}  // namespace cmf2inc
