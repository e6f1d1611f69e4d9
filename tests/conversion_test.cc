#include "driver/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace cmf2inc {
namespace {

using testing::ConvertBytes;
using testing::ListingLines;

// The 112-byte song: two instruments and ten events on three channels.
std::vector<uint8_t> WorkedExampleSong() {
  std::vector<uint8_t> song(40, 0);
  const uint8_t header[] = {'C',  'T',  'M',  'F',  0x01, 0x01, 0x28,
                            0x00, 0x48, 0x00, 0x60, 0x00, 0x60, 0x00};
  std::copy(std::begin(header), std::end(header), song.begin());
  song[36] = 2;
  const std::vector<uint8_t> instruments = {
      0x01, 0x11, 0x4F, 0x00, 0xF1, 0xD2, 0x53, 0x74, 0x00, 0x00, 0x06,
      0,    0,    0,    0,    0,    0x07, 0x12, 0x4F, 0x00, 0xF2, 0xF2,
      0x60, 0x72, 0x00, 0x00, 0x08, 0,    0,    0,    0,    0};
  const std::vector<uint8_t> events = {
      0x00, 0xC1, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x00, 0x91, 0x40,
      0x64, 0x00, 0x92, 0x43, 0x64, 0x18, 0x80, 0x3C, 0x00, 0x00,
      0x90, 0x3E, 0x64, 0x18, 0x81, 0x40, 0x00, 0x00, 0x82, 0x43,
      0x00, 0x81, 0x2E, 0x80, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  song.insert(song.end(), instruments.begin(), instruments.end());
  song.insert(song.end(), events.begin(), events.end());
  return song;
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

TEST(ConversionTest, WorkedExampleGivesItsFiftyOneLines) {
  const std::vector<uint8_t> song = WorkedExampleSong();
  ASSERT_EQ(song.size(), 112u);
  const auto converted = ConvertBytes(song);
  ASSERT_EQ(converted.result.outcome, ConversionResult::kCompleted);

  const std::vector<std::string> waits_only_block = {
      "    DB 0E0h,01Fh", "", "    DB 0D4h" + Blanks(5), "    DB 0FFh", "",
      ""};
  std::vector<std::string> expected = {
      "; --------------------------------",
      "; Converted CMF File: SONG.CMF",
      "; cmf2inc: CMF to assembler data",
      "",
      "; === Instruments",
      "",
      "CMF_NInstruments = 2",
      "",
      "CMF_Instruments:",
      "    DB 001h, 011h, 04Fh, 000h, 0F1h, 0D2h, 053h, 074h, 000h, 000h, 006h",
      "    DB 007h, 012h, 04Fh, 000h, 0F2h, 0F2h, 060h, 072h, 000h, 000h, 008h",
      "",
      "; === Data",
      "",
      "CMF_Data0:",
      "    DB           000h,0BCh,0FEh,011h,0C0h,0FEh" + Blanks(105),
      "    DB 0D3h     ,000h,03Eh" + Blanks(125),
      "    DB 0E0h,01Bh",
      "",
      "    DB 0D4h" + Blanks(5),
      "    DB 0FFh",
      "",
      "",
      "CMF_Data1:"};
  expected.insert(expected.end(), waits_only_block.begin(),
                  waits_only_block.end());
  expected.push_back("CMF_Data2:");
  expected.push_back("    DB" + Blanks(41) + "020h,0C3h,0FEh" + Blanks(90));
  expected.insert(expected.end(), waits_only_block.begin(),
                  waits_only_block.end());
  expected.push_back("CMF_Data3:");
  expected.insert(expected.end(), waits_only_block.begin(),
                  waits_only_block.end() - 1);
  for (const char* line :
       {"", "", "CMF_Offsets:", "    DW 1, OFFSET CMF_Data0, OFFSET CMF_Data0",
        "    DW 1, OFFSET CMF_Data1, OFFSET CMF_Data1",
        "    DW 1, OFFSET CMF_Data2, OFFSET CMF_Data2",
        "    DW 1, OFFSET CMF_Data3, OFFSET CMF_Data3"}) {
    expected.push_back(line);
  }
  ASSERT_EQ(expected.size(), 51u);
  EXPECT_EQ(ListingLines(converted.listing), expected);
  EXPECT_EQ(expected[15].size(), 151u);
  EXPECT_EQ(expected[16].size(), 151u);
  EXPECT_EQ(expected[31].size(), 151u);
}

}  // namespace
}  // namespace cmf2inc
