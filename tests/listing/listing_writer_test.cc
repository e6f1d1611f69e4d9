#include "listing/listing_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace cmf2inc {
namespace {

using testing::ListingLines;
using Lines = std::vector<std::string>;

constexpr std::array<uint8_t, kVoiceCount> kStartPrograms = {0, 1, 2, 3, 4,
                                                             5, 6, 7, 8};
constexpr uint8_t kOnlyTheEnd[] = {kEndOfScore};

// The listing's lines for `instruments` and a score that holds only its end,
// written through a buffer of `buffer_size` bytes.
Lines Listed(std::vector<InstrumentRegisters> instruments,
             std::string_view name = "SONG.CMF", size_t buffer_size = 4096) {
  std::vector<char> buffer(buffer_size);
  StringSink sink;
  ListingText listing(buffer, sink);
  WriteListing({.input_name = name,
                .instruments = instruments,
                .score = kOnlyTheEnd,
                .voice_block = kStartPrograms},
               ListingStyle(), listing);
  EXPECT_TRUE(listing.Flush().ok());
  return ListingLines(sink.text);
}

TEST(ListingWriterTest, InstrumentLinesHoldElevenItemsJoinedByCommaAndBlank) {
  const Lines lines = Listed(
      {{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A},
       {0xAB, 0x05, 0xFF, 0x00, 0xA0, 0x9F, 0x01, 0x10, 0xF0, 0x0F, 0x7E}});
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(Lines(lines.begin() + 5, lines.begin() + 13),
            (Lines{"", "CMF_NInstruments = 2", "", "CMF_Instruments:",
                   "    DB 010h, 011h, 012h, 013h, 014h, 015h, 016h, 017h, "
                   "018h, 019h, 01Ah",
                   "    DB 0ABh, 005h, 0FFh, 000h, 0A0h, 09Fh, 001h, 010h, "
                   "0F0h, 00Fh, 07Eh",
                   "", "; === Data"}));
}

TEST(ListingWriterTest, NoInstrumentsLeaveTheLabelBeforeTheDataHeading) {
  const Lines lines = Listed({});
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(Lines(lines.begin() + 5, lines.begin() + 11),
            (Lines{"", "CMF_NInstruments = 0", "", "CMF_Instruments:", "",
                   "; === Data"}));
}

TEST(ListingWriterTest, NameLongerThanTheBufferIsWrittenWhole) {
  const std::string name(10000, 'n');
  const Lines lines = Listed({}, name, 256);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "; Converted CMF File: " + name);
  EXPECT_EQ(lines.back(), "    DW 1, OFFSET CMF_Data3, OFFSET CMF_Data3");
}

}  // namespace
}  // namespace cmf2inc
