#include "bank/instrument_choice.h"

#include <algorithm>
#include <cctype>

namespace cmf2inc {
namespace {

// Decimal digits alone, as a number no larger than `highest`.
std::optional<int> Number(std::string_view text, int highest) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    return std::nullopt;
  }
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  if (value > highest) return std::nullopt;
  return value;
}

}  // namespace

std::optional<InstrumentChoice> ParseInstrumentChoice(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  InstrumentChoice choice;
  const std::optional<int> program =
      Number(text.substr(0, colon), kHighestChoiceProgram);
  if (!program) return std::nullopt;
  choice.program = *program;
  std::string_view file = text.substr(colon + 1);
  const size_t last = file.rfind(':');
  if (last != std::string_view::npos) {
    choice.number = Number(file.substr(last + 1), kHighestChoiceNumber);
    if (choice.number) file = file.substr(0, last);
  }
  if (file.empty()) return std::nullopt;
  choice.file = std::string(file);
  return choice;
}

}  // namespace cmf2inc
