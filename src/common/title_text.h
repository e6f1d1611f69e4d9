#ifndef CMF2INC_COMMON_TITLE_TEXT_H_
#define CMF2INC_COMMON_TITLE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cmf2inc {

inline constexpr size_t kLongestTitle = 255;

// A song's title as the preview's register files carry it: the bytes up to
// the first NUL, at most 255 of them, printable ASCII with any other byte
// made "?" (a song's text is in a DOS code page, or any).
std::string TitleText(std::span<const uint8_t> bytes);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_TITLE_TEXT_H_
