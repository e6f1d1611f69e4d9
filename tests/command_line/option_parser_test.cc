#include "command_line/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmf2inc {
namespace {

constexpr OptionDefinition kDefinitions[] = {
    {1, 'h', "help", false},
    {2, 's', "syntax", true},
    {3, '\0', "clock", false},
};

// The options as "id=value" and the operands, or the error alone.
std::vector<std::string> Parse(std::vector<std::string> words) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  const ParsedArguments parsed = ParseArguments(arguments, kDefinitions);
  if (!parsed.mistake.ok()) return {"error: " + parsed.mistake.reason()};
  std::vector<std::string> seen;
  for (const ParsedOption& option : parsed.options) {
    seen.push_back(std::to_string(option.id) + "=" + option.value);
  }
  for (const std::string& operand : parsed.operands) seen.push_back(operand);
  return seen;
}

TEST(OptionParserTest, ReadsOptionsTheWayGnuToolsDo) {
  using Words = std::vector<std::string>;
  struct Case {
    Words arguments;
    Words parsed;
  };
  for (const Case& c : {
           Case{{"a", "--syntax=nasm", "b"}, {"2=nasm", "a", "b"}},
           Case{{"--syntax", "gas", "a"}, {"2=gas", "a"}},
           Case{{"-snasm", "a"}, {"2=nasm", "a"}},
           Case{{"-s", "nasm", "a"}, {"2=nasm", "a"}},
           Case{{"-hsgas"}, {"1=", "2=gas"}},
           Case{{"--syntax="}, {"error: option '--syntax' has an empty value"}},
           Case{{"--syntax", "", "a"},
                {"error: option '--syntax' has an empty value"}},
           Case{{"-hs", ""}, {"error: option '-s' has an empty value"}},
           Case{{"-", "--", "-h", "--clock"}, {"-", "-h", "--clock"}},
           Case{{"--clock", "-h"}, {"3=", "1="}},
           Case{{"--clock=1"}, {"error: option '--clock' takes no value"}},
           Case{{"a", "-s"}, {"error: option '-s' needs a value"}},
           Case{{"--syntax"}, {"error: option '--syntax' needs a value"}},
           Case{{"-hx"}, {"error: unknown option '-x'"}},
           Case{{"--help=", "a"}, {"error: option '--help' takes no value"}},
           Case{{"--he"}, {"error: unknown option '--he'"}},
       }) {
    EXPECT_EQ(Parse(c.arguments), c.parsed)
        << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace cmf2inc
