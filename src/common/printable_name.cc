#include "common/printable_name.h"

namespace cmf2inc {

std::string PrintableName(std::string_view name) {
  std::string printable(name);
  for (char& c : printable) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return printable;
}

}  // namespace cmf2inc
