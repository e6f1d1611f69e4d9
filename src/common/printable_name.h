#ifndef CMF2INC_COMMON_PRINTABLE_NAME_H_
#define CMF2INC_COMMON_PRINTABLE_NAME_H_

#include <string>
#include <string_view>

namespace cmf2inc {

// A file name as it may appear in the listing or in a message: control
// characters (0x00 to 0x1F and 0x7F) become "?", so a name cannot break a
// line or smuggle in assembler lines. Other bytes stay as they are.
std::string PrintableName(std::string_view name);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_PRINTABLE_NAME_H_
