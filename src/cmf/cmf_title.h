#ifndef CMF2INC_CMF_CMF_TITLE_H_
#define CMF2INC_CMF_CMF_TITLE_H_

// The song's title, which the header may point to (the word at 0Eh, from
// the file's start; 0 for none) as text ended by a NUL. The conversion
// never reads it; the preview's register files carry it.

#include <string>

#include "common/input_source.h"
#include "common/title_text.h"

namespace cmf2inc {

inline constexpr int64_t kTitleOffsetField = 0x0E;

// The title as TitleText makes it; empty when the song has none, or it
// cannot be read.
std::string ReadCmfTitle(InputSource& song);

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_CMF_TITLE_H_
