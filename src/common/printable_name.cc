#include "common/printable_name.h"

#include <cstdint>

namespace cmf2inc {
namespace {

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of `text`, or 0: no
// overlong forms, surrogates or code points past U+10FFFF.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t second_low = 0x80;
  uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < second_low || byte(1) > second_high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

}  // namespace

std::string PrintableName(std::string_view name) {
  std::string printable;
  printable.reserve(name.size());
  while (!name.empty()) {
    const auto byte = static_cast<uint8_t>(name[0]);
    const size_t length = Utf8SequenceLength(name);
    bool control = false;
    if (length == 0) {
      control = byte >= 0x80 && byte <= 0x9F;  // a raw C1 byte
    } else if (length == 1) {
      control = byte < 0x20 || byte == 0x7F;
    } else if (length == 2) {
      control = byte == 0xC2 && static_cast<uint8_t>(name[1]) <= 0x9F;
    }
    const size_t taken = length == 0 ? 1 : length;
    if (control) {
      printable += '?';
    } else {
      printable.append(name.substr(0, taken));
    }
    name.remove_prefix(taken);
  }
  return printable;
}

}  // namespace cmf2inc
