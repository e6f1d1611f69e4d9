#include "command_line/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cmf2inc {
namespace {

constexpr OptionDefinition kDefinitions[] = {
    {1, 'h', "help", false},       {2, 's', "syntax", true},
    {3, '\0', "clock", false},     {4, '\0', "fit", false},
    {5, '\0', "midi-clock", true}, {6, 'V', "version", false},
    {7, '\0', "releases", false},  {8, '\0', "rhythm", false},
    {9, '\0', "fill", false},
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
           Case{{"--xy"}, {"error: unknown option '--xy'"}},
       }) {
    EXPECT_EQ(Parse(c.arguments), c.parsed)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(OptionParserTest, AnUnknownOptionNamesTheOnesItMayBeASlipOf) {
  for (const auto& [word, mistake] :
       std::vector<std::pair<std::string, std::string>>{
           // One or two letters off, swapped letters counting as one; the
           // nearest only, every one of them.
           {"--syntx", "unknown option '--syntx'; did you mean --syntax?"},
           {"--sytnax=c", "unknown option '--sytnax'; did you mean --syntax?"},
           {"--Clock", "unknown option '--Clock'; did you mean --clock?"},
           {"--midiclock",
            "unknown option '--midiclock'; did you mean "
            "--midi-clock?"},
           {"--relaeses",
            "unknown option '--relaeses'; did you mean "
            "--releases?"},
           {"--rhytm", "unknown option '--rhytm'; did you mean --rhythm?"},
           {"--fix", "unknown option '--fix'; did you mean --fit?"},
           {"--clocks", "unknown option '--clocks'; did you mean --clock?"},
           {"--lock", "unknown option '--lock'; did you mean --clock?"},
           // An abbreviation, where no name is near: every name it begins.
           {"--vers", "unknown option '--vers'; did you mean --version?"},
           {"--r", "unknown option '--r'"},
           {"--re", "unknown option '--re'; did you mean --releases?"},
           {"--fil", "unknown option '--fil'; did you mean --fit or --fill?"},
           {"--it", "unknown option '--it'; did you mean --fit?"},
           // Nothing near: three letters off, or a name too short to be
           // near anything.
           {"--output", "unknown option '--output'"},
           // A long option after one dash, and the letter of the other case.
           {"-fit", "unknown option '-fit'; did you mean --fit?"},
           {"-syntax=nasm", "unknown option '-syntax'; did you mean --syntax?"},
           {"-clok", "unknown option '-c'; did you mean --clock?"},
           {"-S", "unknown option '-S'; did you mean -s?"},
           {"-v", "unknown option '-v'; did you mean -V?"},
           {"-x", "unknown option '-x'"},
       }) {
    EXPECT_EQ(Parse({word}), std::vector<std::string>{"error: " + mistake});
  }
  EXPECT_EQ(EditDistance("", "abc"), 3);
  EXPECT_EQ(EditDistance("abc", "abc"), 0);
  EXPECT_EQ(EditDistance("ab", "ba"), 1);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3);
}

}  // namespace
}  // namespace cmf2inc
