#ifndef CMF2INC_COMMAND_LINE_OPTION_PARSER_H_
#define CMF2INC_COMMAND_LINE_OPTION_PARSER_H_

#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/status.h"

namespace cmf2inc {

// One option a program takes: `-s` and `--syntax`, with or without a value.
struct OptionDefinition {
  int id;           // unique among the options a program takes
  char short_name;  // '\0' for none
  std::string_view long_name;
  bool takes_value;
};

struct ParsedOption {
  int id;
  std::string name;   // as given, for messages: "-s" or "--syntax"
  std::string value;  // empty for an option without a value
};

struct ParsedArguments {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> operands;
  Status mistake;  // the first mistake (kExitUsage), if any
};

// A usage mistake (kExitUsage): `text`, for a message.
Status UsageMistake(std::string text);

// The user's text in quotes for a message, its control characters shown as
// file names show them.
std::string Quoted(std::string_view text);

// An option's value as a whole number from `lowest` to `highest`, or
// nothing.
template <typename Number>
std::optional<Number> NumberIn(std::string_view text, Number lowest,
                               Number highest) {
  Number value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// Reads arguments the way GNU tools do: options before or after the
// operands, `--name=VALUE` or `--name VALUE`, `-xVALUE` or `-x VALUE`,
// flags grouped as `-hV`; `--` ends the options and `-` alone is an operand.
ParsedArguments ParseArguments(std::span<char* const> arguments,
                               std::span<const OptionDefinition> definitions);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_OPTION_PARSER_H_
