#include "conversion/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "cmf_song_writer.h"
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

// The listing of a song that holds nothing: no instruments, and four blocks
// that are only the end of the score.
std::vector<std::string> EmptySongListing(const std::string& line_2) {
  std::vector<std::string> lines = {"; --------------------------------",
                                    line_2,
                                    "; cmf2inc: CMF to assembler data",
                                    "",
                                    "; === Instruments",
                                    "",
                                    "CMF_NInstruments = 0",
                                    "",
                                    "CMF_Instruments:",
                                    "",
                                    "; === Data"};
  for (int block = 0; block < 4; ++block) {
    for (const std::string& line :
         {std::string(), "CMF_Data" + std::to_string(block) + ":",
          std::string("    DB           "), std::string("    DB 0FFh"),
          std::string()}) {
      lines.push_back(line);
    }
  }
  for (const char* line :
       {"", "", "CMF_Offsets:", "    DW 1, OFFSET CMF_Data0, OFFSET CMF_Data0",
        "    DW 1, OFFSET CMF_Data1, OFFSET CMF_Data1",
        "    DW 1, OFFSET CMF_Data2, OFFSET CMF_Data2",
        "    DW 1, OFFSET CMF_Data3, OFFSET CMF_Data3"}) {
    lines.push_back(line);
  }
  return lines;
}

TEST(ConversionTest, ShortSongGivesAnEmptySong) {
  for (size_t size : {4u, 5u, 36u}) {
    std::vector<uint8_t> song(size, 0x05);
    std::copy_n("CTMF", 4, song.begin());
    const auto converted = ConvertBytes(song);
    EXPECT_EQ(converted.result.outcome, ConversionResult::kCompleted);
    EXPECT_EQ(ListingLines(converted.listing),
              EmptySongListing("; Converted CMF File: SONG.CMF"))
        << size << " bytes";
    EXPECT_TRUE(converted.result.ended_inside_header);
    EXPECT_FALSE(converted.result.ended_inside_event);
  }
}

TEST(ConversionTest, FileWithoutTheSignatureIsNoSong) {
  std::vector<uint8_t> random(1000);
  uint32_t state = 12345;
  for (uint8_t& byte : random) {
    state = state * 1103515245 + 12345;
    byte = static_cast<uint8_t>(state >> 16);
  }
  std::vector<uint8_t> midi = CmfSongWriter().NoteOn(0, 0, 60).Bytes();
  std::copy_n("MThd", 4, midi.begin());
  const std::string text = "CTM is not CTMF\n";
  for (const std::vector<uint8_t>& file :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{'C', 'T', 'M'}, random,
        midi, std::vector<uint8_t>(text.begin(), text.end())}) {
    const auto converted = ConvertBytes(file);
    EXPECT_EQ(converted.result.outcome, ConversionResult::kNotASong)
        << file.size() << " bytes";
  }
}

TEST(ConversionTest, InputNameIsQuotedWholeWithControlCharactersShownAsQ) {
  const std::vector<uint8_t> song = CmfSongWriter().EndOfTrack(0).Bytes();
  EXPECT_EQ(ListingLines(ConvertBytes(song, "").listing)[1],
            "; Converted CMF File: ");
  EXPECT_EQ(ListingLines(ConvertBytes(song, "a\tb\r\nc\x1F\x7F").listing)[1],
            "; Converted CMF File: a?b??c??");
  EXPECT_EQ(ListingLines(ConvertBytes(song, std::string("a\0b", 3)).listing)[1],
            "; Converted CMF File: a?b");
  // Other bytes pass unchanged (C1 controls aside), and nothing cuts a long
  // name.
  const std::string long_name = std::string(300, 'x') + "\xA0\xC3\xA9 .CMF";
  EXPECT_EQ(ListingLines(ConvertBytes(song, long_name).listing)[1],
            "; Converted CMF File: " + long_name);
}

TEST(ConversionTest, EarlyEndsOfTheInputAreFlagged) {
  std::vector<uint8_t> records_missing =
      CmfSongWriter()
          .Instrument({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
          .EndOfTrack(0)
          .Bytes();
  records_missing[36] = 3;
  std::vector<uint8_t> music_beyond_the_end = CmfSongWriter().Bytes();
  music_beyond_the_end[8] = 200;

  struct Case {
    const char* what;
    std::vector<uint8_t> song;
    bool inside_header;
    bool inside_event;
  };
  for (const Case& c : {
           Case{"a clean song",
                CmfSongWriter().NoteOn(0, 0, 60).NoteOff(12, 0, 60)
                    .EndOfTrack(0).Bytes(),
                false, false},
           Case{"a stream without its end event",
                CmfSongWriter().NoteOn(0, 0, 60).Bytes(), false, false},
           Case{"an event stream beyond the end of the file",
                music_beyond_the_end, false, false},
           Case{"instrument records missing", records_missing, true, false},
           Case{"a note cut short",
                CmfSongWriter().NoteOn(0, 0, 60).Raw({0x00, 0x90, 0x3E})
                    .Bytes(),
                false, true},
       }) {
    const auto converted = ConvertBytes(c.song);
    EXPECT_EQ(converted.result.outcome, ConversionResult::kCompleted) << c.what;
    EXPECT_EQ(converted.result.ended_inside_header, c.inside_header) << c.what;
    EXPECT_EQ(converted.result.ended_inside_event, c.inside_event)
        << c.what;
  }
}

TEST(ConversionTest, ResultTellsWhatNoBlockOrVoiceCouldCarry) {
  const auto converted = ConvertBytes(CmfSongWriter()
                                          .Program(0, 0, 5)
                                          .NoteOn(0, 0, 60)
                                          .NoteOn(0, 0, 62)
                                          .NoteOn(0, 15, 60)  // program 15
                                          .NoteOn(0, 1, 200)
                                          .EndOfTrack(6)
                                          .Bytes());
  ASSERT_EQ(converted.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(converted.result.voice_program,
            (std::array<uint8_t, kVoiceCount>{5, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(converted.result.notes_started,
            (std::array<int, kVoiceCount>{1, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(converted.result.left_out[15].unloadable_program, 1);
  EXPECT_EQ(converted.result.left_out[1].note_out_of_range, 1);
  // Voices of program 5 are in no block: only waits are printed.
  EXPECT_EQ(converted.listing.find(",0"), std::string::npos);
}

TEST(ConversionTest, RunThatStopsWritesNoListingText) {
  std::vector<uint8_t> long_score = CmfSongWriter().Bytes();
  for (int i = 0; i < 65521; ++i) {
    long_score.insert(long_score.end(), {0x06, 0xC0, 0x00});
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> song;
    ConversionResult::Outcome outcome;
  };
  for (const Case& c : {
           Case{"an unhandled status",
                CmfSongWriter().NoteOn(0, 0, 60).Raw({0x00, 0xE0, 0x00, 0x40})
                    .Bytes(),
                ConversionResult::kUnhandledEvent},
           Case{"a score too big", long_score, ConversionResult::kScoreFull},
           Case{"a song too long",
                CmfSongWriter().EndOfTrack(kLastScoreTick + 1).Bytes(),
                ConversionResult::kTimeLimit},
       }) {
    const auto converted = ConvertBytes(c.song);
    EXPECT_EQ(converted.result.outcome, c.outcome) << c.what;
    EXPECT_EQ(converted.listing, "") << c.what;
  }
}

TEST(ConversionTest, UnhandledStopReportsFileOffsets) {
  // The event stream starts at offset 40: delta at 40, status at 41.
  const auto first = ConvertBytes(CmfSongWriter().Raw({0x00, 0xE0}).Bytes());
  ASSERT_EQ(first.result.outcome, ConversionResult::kUnhandledEvent);
  EXPECT_EQ(first.result.status, 224);
  EXPECT_EQ(first.result.offset, 42);
  EXPECT_EQ(first.result.tick, 0);
  EXPECT_EQ(first.result.step_count, 0);

  // Data before any status: status 0, at the data byte's own offset.
  const auto no_status =
      ConvertBytes(CmfSongWriter().Raw({0x00, 0x3C, 0x64}).Bytes());
  ASSERT_EQ(no_status.result.outcome, ConversionResult::kUnhandledEvent);
  EXPECT_EQ(no_status.result.status, 0);
  EXPECT_EQ(no_status.result.offset, 41);
}

TEST(ConversionTest, PrintsTheLastSongAgainInAnotherStyle) {
  const std::vector<uint8_t> song = CmfSongWriter()
                                        .NoteOn(0, 0, 60)
                                        .NoteOff(12, 0, 60)
                                        .EndOfTrack(12)
                                        .Bytes();
  ListingStyle releases;
  releases.releases = true;
  auto conversion = Conversion::Create();
  MemorySource source(song);
  StringSink plain;
  ASSERT_EQ(conversion->Run(source, "S.CMF", ListingStyle(), plain).outcome,
            ConversionResult::kCompleted);
  const size_t bytes = conversion->figures().DataEnd();
  StringSink again;
  EXPECT_TRUE(conversion->PrintAgain("S.CMF", releases, again).ok());
  EXPECT_EQ(again.text, ConvertBytes(song, "S.CMF", releases).listing);
  EXPECT_NE(again.text, plain.text);
  // The run's own figures stay those of its listing.
  EXPECT_EQ(conversion->figures().DataEnd(), bytes);
}

}  // namespace
}  // namespace cmf2inc
