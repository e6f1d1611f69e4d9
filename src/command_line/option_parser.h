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

// How many letters must be inserted, removed, changed or swapped with their
// neighbour to make `a` into `b` (the optimal string alignment distance).
int EditDistance(std::string_view a, std::string_view b);

// The names of `names` that an unknown `given` is most likely a slip of,
// the nearest first: those one letter from it; else those it begins, as a
// GNU tool would take an abbreviation; else those two letters from it.
// Never as many letters as it has: nothing is near a name of two letters.
std::vector<std::string_view> NearNames(std::span<const std::string_view> names,
                                        std::string_view given);

// "a", "a or b", "a, b or c"; empty for none.
std::string OneOf(std::span<const std::string> texts);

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
// An option without its value, or with an empty one, is a mistake. An
// unknown option's mistake names the options it may be a slip of: a long
// one or two letters away, the long one a single dash was given ("-fit"),
// or the short one of the other case ("-S").
ParsedArguments ParseArguments(std::span<char* const> arguments,
                               std::span<const OptionDefinition> definitions);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_OPTION_PARSER_H_
