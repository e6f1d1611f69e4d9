#ifndef CMF2INC_COMMON_PRINTABLE_NAME_H_
#define CMF2INC_COMMON_PRINTABLE_NAME_H_

#include <string>
#include <string_view>

namespace cmf2inc {

// A file name as it may appear in the listing or in a message: control
// characters become "?", so a name cannot break a line, smuggle in
// assembler lines or send a terminal an escape sequence. They are the C0
// controls (0x00 to 0x1F), DEL (0x7F) and the C1 controls, U+0080 to
// U+009F, whether encoded as UTF-8 (C2 80 to C2 9F, one "?") or as the raw
// bytes 0x80 to 0x9F outside any valid UTF-8 sequence. Every other byte,
// valid UTF-8 or not, stays as it is.
std::string PrintableName(std::string_view name);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_PRINTABLE_NAME_H_
