/*
 * Checks the text and the state that the writer leaves as bytes are added one at a time to a DB
 * line. The state decides whether a byte opens a line, follows a prefix or takes a comma, and
 * callers may set it between bytes.
 */
#include "score/data_line_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace cmf2inc {
namespace {

class DataLineWriterTest : public ::testing::Test {
 protected:
  // Flushes first, since written text may still sit in buffer_ and not in the sink.
  std::string Text() {
    listing_.Flush();
    return sink_.text;
  }

  std::array<char, 256> buffer_;
  StringSink sink_;
  // Declared after buffer_ and sink_ because members initialise in that order and it takes both.
  Listing listing_{buffer_, sink_};
  DataLineWriter lines_;
};

TEST_F(DataLineWriterTest, FirstByteOpensALineAndTheNextJoinsIt) {
  EXPECT_EQ(lines_.state, 48);
  listing_.Write("CMF_Data0:");
  lines_.WriteDataByte(listing_, 0xBC);
  EXPECT_EQ(lines_.state, 2);
  lines_.WriteDataByte(listing_, 0xFE);
  EXPECT_EQ(lines_.state, 3);
  EXPECT_EQ(Text(), "CMF_Data0:\r\n    DB 0BCh,0FEh");
}

TEST_F(DataLineWriterTest, AfterTheCallersPrefixTheFirstByteHasNoComma) {
  listing_.Write("    DB           ");
  lines_.state = DataLineWriter::kPrefixWritten;
  lines_.WriteDataByte(listing_, 0x00);
  // One byte after a caller's prefix leaves 1, whereas a byte that opens its own line leaves 2.
  EXPECT_EQ(lines_.state, 1);
  lines_.WriteDataByte(listing_, 0x3E);
  EXPECT_EQ(Text(), "    DB           000h,03Eh");
}

TEST_F(DataLineWriterTest, AskingForANewLineAfterALineEndLeavesAnEmptyLine) {
  lines_.WriteDataByte(listing_, 0xE0);
  lines_.WriteDataByte(listing_, 0x1B);
  listing_.EndLine();
  lines_.state = DataLineWriter::kNewLine;
  lines_.WriteDataByte(listing_, 0xD3);
  // EndLine gives one line break and the new line's opening another, hence the doubled break.
  EXPECT_EQ(Text(), "\r\n    DB 0E0h,01Bh\r\n\r\n    DB 0D3h");
}

TEST_F(DataLineWriterTest, EveryByteIsFourCharacters) {
  struct Case {
    uint8_t value;
    const char* text;
  };
  // A leading 0 precedes two hex digits and h, so 188 gives 0BCh.
  for (const Case& c : {Case{0, "000h"}, Case{10, "00Ah"}, Case{0x5F, "05Fh"},
                        Case{0xAB, "0ABh"}, Case{188, "0BCh"},
                        Case{255, "0FFh"}}) {
    sink_.text.clear();
    // Without this reset the state left by the previous case would put a comma before the value.
    lines_.state = DataLineWriter::kPrefixWritten;
    lines_.WriteDataByte(listing_, c.value);
    EXPECT_EQ(Text(), c.text);
  }
}

}  // namespace
}  // namespace cmf2inc
