#include "common/printable_name.h"

#include <gtest/gtest.h>

#include <string>

namespace cmf2inc {
namespace {

TEST(PrintableNameTest, ControlCharactersBecomeQuestionMarks) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "songs/demo.cmf", "songs/demo.cmf"},
      {"C0 and DEL", "a\tb\x1b[1m\x7f\r\n", "a?b?[1m???"},
      {"C1 as UTF-8", "\xc2\x80\xc2\x9b[1m\xc2\x9f", "??[1m?"},
      {"raw C1 bytes", "\x80\x9b[1m\x9f", "??[1m?"},
      {"Latin-1 text with a raw C1 byte", "caf\xe9\x9b", "caf\xe9?"},
      {"UTF-8 with C1-valued continuation bytes",
       "\xc3\xa9 \xe2\x80\x9c \xf0\x9f\x8e\xb5 \xc2\xa0",
       "\xc3\xa9 \xe2\x80\x9c \xf0\x9f\x8e\xb5 \xc2\xa0"},
      {"other invalid bytes stay", "\xa0\xff\xc2", "\xa0\xff\xc2"},
      {"overlong forms are no sequence", "\xc0\x9b\xe0\x80\x9b", "\xc0?\xe0??"},
      {"a surrogate is no sequence", "\xed\xa0\x80", "\xed\xa0?"},
      {"a sequence cut short", "\xe2\x80", "\xe2?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintableName(c.name), c.shown);
  }
}

}  // namespace
}  // namespace cmf2inc
