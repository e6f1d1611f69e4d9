#include "bank/instrument_choice.h"

#include <gtest/gtest.h>

namespace cmf2inc {
namespace {

TEST(InstrumentChoiceTest, ProgramFileAndNumberAreRead) {
  struct Case {
    const char* text;
    int program;
    const char* file;
    std::optional<int> number;
  };
  for (const Case& c : {
           Case{"3:bank.wopl:40", 3, "bank.wopl", 40},
           Case{"0:piano.sbi", 0, "piano.sbi", std::nullopt},
           Case{"254:a:b.ibk:7", 254, "a:b.ibk", 7},
           Case{"5:odd:name:", 5, "odd:name:", std::nullopt},
           Case{"5:take:12:0", 5, "take:12", 0},
       }) {
    SCOPED_TRACE(c.text);
    const std::optional<InstrumentChoice> choice =
        ParseInstrumentChoice(c.text);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->program, c.program);
    EXPECT_EQ(choice->file, c.file);
    EXPECT_EQ(choice->number, c.number);
  }
  for (const char* text : {"", "3", "3:", ":bank.wopl", "255:bank.wopl",
                           "-1:bank.wopl", "x:bank.wopl", "3::4"}) {
    EXPECT_FALSE(ParseInstrumentChoice(text).has_value()) << text;
  }
  // A number past the highest is part of the file's name.
  EXPECT_EQ(ParseInstrumentChoice("3:bank:65536")->file, "bank:65536");
}

}  // namespace
}  // namespace cmf2inc
