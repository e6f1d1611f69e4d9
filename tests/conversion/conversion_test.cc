#include "conversion/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "cmf/input_stream.h"
#include "cmf/song_notes.h"
#include "conversion/conversion_messages.h"
#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "score/opl2.h"
#include "score/register_log.h"
#include "score/score_buffer.h"
#include "support/fixtures.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::ConvertBytes;
using testing::FitBytes;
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
      "    DB 0E0h,01Fh", "", "    DB 0D4h" + Blanks(5), "    DB 0FFh", "", ""};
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
                CmfSongWriter()
                    .NoteOn(0, 0, 60)
                    .NoteOff(12, 0, 60)
                    .EndOfTrack(0)
                    .Bytes(),
                false, false},
           Case{"a stream without its end event",
                CmfSongWriter().NoteOn(0, 0, 60).Bytes(), false, false},
           Case{"an event stream beyond the end of the file",
                music_beyond_the_end, false, false},
           Case{"instrument records missing", records_missing, true, false},
           Case{
               "a note cut short",
               CmfSongWriter().NoteOn(0, 0, 60).Raw({0x00, 0x90, 0x3E}).Bytes(),
               false, true},
       }) {
    const auto converted = ConvertBytes(c.song);
    EXPECT_EQ(converted.result.outcome, ConversionResult::kCompleted) << c.what;
    EXPECT_EQ(converted.result.ended_inside_header, c.inside_header) << c.what;
    EXPECT_EQ(converted.result.ended_inside_event, c.inside_event) << c.what;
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
  EXPECT_EQ(converted.result.left_out[15][NoteFate::kLeftOutProgram], 1);
  EXPECT_EQ(converted.result.left_out[1][NoteFate::kLeftOutNote], 1);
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
                CmfSongWriter()
                    .NoteOn(0, 0, 60)
                    .Raw({0x00, 0xE0, 0x00, 0x40})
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

// With --fit. The fixture checks every fitted listing as any other: read
// back, each voice in one block, and every played note sounding at its step
// with its own instrument's record, however the programs are numbered.

// A song writer with `count` instruments, record i holding the bytes i.
CmfSongWriter WithInstruments(int count) {
  CmfSongWriter song;
  for (int i = 0; i < count; ++i) {
    const auto b = static_cast<uint8_t>(i);
    song.Instrument({b, b, b, b, b, b, b, b, b, b, b});
  }
  return song;
}

int NotesWith(const testing::Converted& converted, NoteFate fate) {
  return static_cast<int>(std::count_if(
      converted.notes.begin(), converted.notes.end(),
      [fate](const SongNote& note) { return note.fate == fate; }));
}

// Cut short or not.
int PlayedNotes(const testing::Converted& converted) {
  return static_cast<int>(
      std::count_if(converted.notes.begin(), converted.notes.end(),
                    [](const SongNote& note) { return IsPlayed(note.fate); }));
}

int ListingEvents(const testing::Converted& converted) {
  int events = 0;
  for (const ListingBlock& block :
       ReadListing(converted.listing).listing.blocks) {
    for (const int count : block.voice_events) events += count;
  }
  return events;
}

std::string AllWarnings(const testing::Converted& converted) {
  std::string text;
  for (const Warning& warning : Warnings(converted.result, converted.figures,
                                         SymbolNames(), kNoDrumChannel)) {
    text += warning.text + "\n";
  }
  return text;
}

// Channel c plays 7 - c notes on program c, so the numbering keeps the
// song's numbers, and the voices end on programs 0 to 6.
std::vector<uint8_t> SevenProgramsSong() {
  CmfSongWriter song = WithInstruments(7);
  for (int c = 0; c < 7; ++c) {
    for (int n = 0; n < 7 - c; ++n) {
      song.NoteOn(c == 0 && n == 0 ? 0 : 6, c, 60 + n).NoteOff(3, c, 60 + n);
    }
  }
  return song.EndOfTrack(6).Bytes();
}

TEST(FitTest, PrintsEveryVoiceInOneBlock) {
  const std::vector<uint8_t> song = SevenProgramsSong();
  const auto plain = ConvertBytes(song);
  EXPECT_EQ(NotesWith(plain, NoteFate::kInNoBlock), 3 + 2 + 1);
  EXPECT_NE(
      AllWarnings(plain).find("; --fit can put 6 such notes in the listing"),
      std::string::npos);

  const auto fitted = FitBytes(song);
  ASSERT_EQ(fitted.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(PlayedNotes(fitted), 28);
  EXPECT_EQ(ListingEvents(fitted), 28);
  EXPECT_EQ(AllWarnings(fitted), "");
  for (int v = 0; v < kVoiceCount; ++v) {
    const int program = fitted.result.voice_program[v];
    // The voices below 4 stay where the default puts them.
    EXPECT_EQ(fitted.result.voice_block[v],
              program < kBlockCount ? program : program % kBlockCount);
  }
  const auto final_programs = fitted.result.voice_program;
  EXPECT_NE(std::find(final_programs.begin(), final_programs.end(), 6),
            final_programs.end());
}

TEST(FitTest, NumbersTheProgramsByTheirNotes) {
  // Programs 20, 40 and 60 with 1, 3 and 2 notes; program 40 comes first.
  CmfSongWriter song = WithInstruments(61);
  song.Program(0, 0, 20).Program(0, 1, 40).Program(0, 2, 60);
  song.NoteOn(0, 0, 60).NoteOff(6, 0, 60);
  for (int n = 0; n < 3; ++n) song.NoteOn(6, 1, 62).NoteOff(6, 1, 62);
  for (int n = 0; n < 2; ++n) song.NoteOn(6, 2, 64).NoteOff(6, 2, 64);
  const std::vector<uint8_t> bytes = song.EndOfTrack(6).Bytes();

  const auto plain = ConvertBytes(bytes);
  EXPECT_EQ(NotesWith(plain, NoteFate::kLeftOutProgram), 6);
  const auto fitted = FitBytes(bytes);
  EXPECT_EQ(PlayedNotes(fitted), 6);
  const ParsedListing listing = ReadListing(fitted.listing).listing;
  ASSERT_EQ(listing.instruments.size(), 3u);
  EXPECT_EQ(listing.instruments[0][0], 40);
  EXPECT_EQ(listing.instruments[1][0], 60);
  EXPECT_EQ(listing.instruments[2][0], 20);
  EXPECT_NE(fitted.listing.find("CMF_NInstruments = 3\r\n"), std::string::npos);

  // Of 17 programs, the 15 with the most notes are kept: programs 0 to 14
  // play two notes each, 15 and 16 one (on channels 15 and 14).
  CmfSongWriter many = WithInstruments(17);
  many.Program(0, 14, 16);
  for (int p = 0; p < 17; ++p) {
    const int channel = p == 16 ? 14 : p;
    for (int n = 0; n < (p < 15 ? 2 : 1); ++n) {
      many.NoteOn(6, channel, 60).NoteOff(3, channel, 60);
    }
    if (p == 13) many.Program(0, 14, 14);
    if (p == 15) many.Program(0, 14, 16);
  }
  const auto kept = FitBytes(many.EndOfTrack(6).Bytes());
  EXPECT_EQ(PlayedNotes(kept), 30);
  EXPECT_EQ(NotesWith(kept, NoteFate::kLeftOutProgram), 2);
  EXPECT_EQ(kept.result.fit.programs_used, 17);
  EXPECT_EQ(ReadListing(kept.listing).listing.instruments.size(), 15u);
  EXPECT_NE(AllWarnings(kept).find(
                "channel 16: 1 note left out (1 on a program past the 15 "
                "with the most notes, of the 17 its notes use)"),
            std::string::npos);
}

TEST(FitTest, BreaksATieByFirstUseAndCountsNoDrumsOfRhythmMode) {
  // Programs 3 and 1 play two notes each, A B B A: 3, used first, is
  // numbered first, though 1 is the lower.
  CmfSongWriter ties = WithInstruments(4);
  ties.Program(0, 0, 3).Program(0, 1, 1);
  for (int channel : {0, 1, 1, 0}) {
    ties.NoteOn(6, channel, 60).NoteOff(3, channel, 60);
  }
  const auto tied = FitBytes(ties.EndOfTrack(6).Bytes());
  const ParsedListing tied_listing = ReadListing(tied.listing).listing;
  ASSERT_EQ(tied_listing.instruments.size(), 2u);
  EXPECT_EQ(tied_listing.instruments[0][0], 3);
  EXPECT_EQ(tied_listing.instruments[1][0], 1);

  // Channel 11's three notes on program 2 are drums of rhythm mode, left
  // out: counted, they would put program 2 first.
  CmfSongWriter drums = WithInstruments(3);
  drums.Controller(0, 0, 0x67, 1).Program(0, 11, 2);
  for (int n = 0; n < 3; ++n) drums.NoteOn(6, 11, 60).NoteOff(3, 11, 60);
  for (int channel : {1, 1, 0}) {
    drums.NoteOn(6, channel, 60).NoteOff(3, channel, 60);
  }
  const auto drummed = FitBytes(drums.EndOfTrack(6).Bytes());
  EXPECT_EQ(NotesWith(drummed, NoteFate::kLeftOutDrum), 3);
  const ParsedListing drum_listing = ReadListing(drummed.listing).listing;
  ASSERT_EQ(drum_listing.instruments.size(), 2u);
  EXPECT_EQ(drum_listing.instruments[0][0], 1);
  EXPECT_EQ(drum_listing.instruments[1][0], 0);
  EXPECT_EQ(drummed.result.fit.programs_used, 2);
}

TEST(FitTest, PlaysAProgramWithoutARecordOnTheRecordACmfPlayerGivesIt) {
  // Channel 5 starts on program 5, then plays 9: of two records, a CMF
  // player gives them records 1 (5 mod 2) and 1 (9 mod 2).
  const std::vector<uint8_t> song = WithInstruments(2)
                                        .NoteOn(0, 0, 60)
                                        .NoteOn(0, 5, 62)
                                        .Program(0, 5, 9)
                                        .NoteOn(0, 5, 64)
                                        .EndOfTrack(12)
                                        .Bytes();
  // The default places them (on a voice in no block here).
  const auto plain = ConvertBytes(song);
  EXPECT_EQ(NotesWith(plain, NoteFate::kInNoBlock), 2);
  EXPECT_NE(
      AllWarnings(plain).find("; --fit can put 2 such notes in the listing"),
      std::string::npos);
  const auto fitted = FitBytes(song);
  EXPECT_EQ(PlayedNotes(fitted), 3);  // each with record 1 (ConvertBytes)
  // Record 1 plays two notes, so it is numbered first.
  InstrumentRegisters zeros{}, ones;
  ones.fill(1);
  EXPECT_EQ(ReadListing(fitted.listing).listing.instruments,
            (std::vector<InstrumentRegisters>{ones, zeros}));
  EXPECT_EQ(AllWarnings(fitted),
            "channel 6: 2 notes on programs 5 and 9, which the song has no "
            "record for, play record 1: the program modulo the song's 2 "
            "records, as a CMF player plays it; --bank=FILE gives them a "
            "bank's General MIDI instrument\n");

  // A song without records has none to give: its notes are left out, and
  // the default's hint promises nothing.
  const std::vector<uint8_t> bare =
      CmfSongWriter().NoteOn(0, 5, 62).EndOfTrack(12).Bytes();
  EXPECT_EQ(AllWarnings(ConvertBytes(bare)),
            "voice 5 ends on program 5, so its 1 note is in no data block\n");
  const auto none = FitBytes(bare);
  EXPECT_EQ(PlayedNotes(none), 0);
  EXPECT_EQ(AllWarnings(none),
            "channel 6: 1 note left out (1 on a program that has no record "
            "in the song, which has none to give it)\n");
}

// A note of 128 or more is left out for its number, also where it is the
// only note of its program, which is then numbered for no note.
TEST(FitTest, LeavesOutANoteOf128OrMoreForItsNumber) {
  const std::vector<uint8_t> song = WithInstruments(2)
                                        .NoteOn(0, 0, 60)
                                        .NoteOn(0, 1, 200)
                                        .EndOfTrack(12)
                                        .Bytes();
  const auto fitted = FitBytes(song);
  EXPECT_EQ(PlayedNotes(fitted), 1);
  EXPECT_EQ(NotesWith(fitted, NoteFate::kLeftOutNote), 1);
  EXPECT_EQ(AllWarnings(fitted),
            "channel 2: 1 note left out (1 with a note number of 128 or "
            "more)\n");
}

TEST(FitTest, GivesANoteAVoiceThatIsFreeInItsStep) {
  // Note 60 starts and ends within step 0, and note 62 follows in it: the
  // default gives both to voice 0, which prints only the later.
  const std::vector<uint8_t> song = WithInstruments(1)
                                        .NoteOn(0, 0, 60)
                                        .NoteOff(1, 0, 60)
                                        .NoteOn(1, 0, 62)
                                        .NoteOff(12, 0, 62)
                                        .EndOfTrack(12)
                                        .Bytes();
  EXPECT_EQ(NotesWith(ConvertBytes(song), NoteFate::kReplacedInItsStep), 1);
  const auto fitted = FitBytes(song);
  EXPECT_EQ(PlayedNotes(fitted), 2);
  EXPECT_EQ(ListingEvents(fitted), 2);
}

TEST(FitTest, TakesOverTheVoiceWhoseNoteBeganEarliest) {
  // Nine notes, one a step; voice 0's note ends and a tenth note takes it,
  // so when an eleventh finds all nine sounding, voice 1's note is the
  // oldest.
  CmfSongWriter song = WithInstruments(1);
  for (int n = 0; n < 9; ++n) song.NoteOn(n == 0 ? 0 : 6, 0, 60 + n);
  song.NoteOff(6, 0, 60).NoteOn(0, 0, 70).NoteOn(6, 0, 71);
  const std::vector<uint8_t> bytes = song.EndOfTrack(6).Bytes();
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "fitted" : "default");
    const auto converted =
        ConvertBytes(bytes, "SONG.CMF", ListingStyle(), {.fit = fit});
    ASSERT_EQ(converted.notes.size(), 11u);
    EXPECT_EQ(converted.notes[10].voice, fit ? 1 : 0);
    EXPECT_EQ(converted.notes[fit ? 1 : 9].cut_tick, 60);
    EXPECT_EQ(PlayedNotes(converted), 11);
  }
}

TEST(FitTest, PassesOverEventsTheScoreCodeCannotCarry) {
  // A pitch bend and one more by running status, key pressure and a system
  // exclusive event of 3 bytes, 1 tick each, between two notes.
  const std::vector<uint8_t> song =
      WithInstruments(1)
          .NoteOn(0, 0, 60)
          .Raw({1, 0xE0, 0x00, 0x40, 1, 0x10, 0x41, 1, 0xA0, 0x3C, 0x20, 1,
                0xF0, 0x03, 0x7E, 0x7F, 0xF7})
          .NoteOn(8, 0, 62)
          .EndOfTrack(12)
          .Bytes();
  EXPECT_EQ(ConvertBytes(song).result.outcome,
            ConversionResult::kUnhandledEvent);
  const auto fitted = FitBytes(song);
  ASSERT_EQ(fitted.result.outcome, ConversionResult::kCompleted);
  ASSERT_EQ(fitted.notes.size(), 2u);
  EXPECT_EQ(fitted.notes[1].start_tick, 12);
  EXPECT_EQ(PlayedNotes(fitted), 2);
  EXPECT_EQ(AllWarnings(fitted),
            "2 pitch bends passed over: the score code cannot carry them\n"
            "1 key pressure event passed over: the score code cannot carry "
            "them\n"
            "1 system exclusive event passed over: the score code cannot "
            "carry them\n");

  // A system message gives no way to find the next event: it still stops.
  const auto stopped =
      FitBytes(WithInstruments(1).NoteOn(0, 0, 60).Raw({0, 0xF1, 0}).Bytes());
  EXPECT_EQ(stopped.result.outcome, ConversionResult::kUnhandledEvent);
  EXPECT_EQ(stopped.result.status, 0xF1);
}

TEST(FitTest, LeavesOutTheDrumsOfRhythmMode) {
  const std::vector<uint8_t> song = WithInstruments(12)
                                        .NoteOn(0, 11, 60)
                                        .Controller(6, 0, 0x67, 1)
                                        .NoteOn(0, 11, 62)
                                        .NoteOn(0, 12, 62)
                                        .NoteOn(0, 0, 64)
                                        .Controller(6, 0, 0x67, 0)
                                        .NoteOn(0, 11, 65)
                                        .EndOfTrack(6)
                                        .Bytes();
  const auto fitted = FitBytes(song);
  EXPECT_EQ(NotesWith(fitted, NoteFate::kLeftOutDrum), 2);
  EXPECT_EQ(PlayedNotes(fitted), 3);
  EXPECT_EQ(fitted.notes[1].fate, NoteFate::kLeftOutDrum);
  // Channel 12's program has no record: --rhythm would hit it too, with
  // the record a CMF player gives it.
  EXPECT_EQ(AllWarnings(fitted),
            "2 drum notes of rhythm mode (channels 12 to 16) left out: a "
            "listing has drums only with --rhythm, which keeps 2 of them and "
            "needs a player of the chip's rhythm mode (cmf2inc's own players "
            "are; see docs/writing-a-player.md)\n");
}

// A new note every step, `notes` of them, rising from 40 to 79 and again:
// 30,000 make far more than 65,521 bytes of score.
std::vector<uint8_t> RisingNoteEveryStep(int notes) {
  CmfSongWriter song = WithInstruments(1);
  for (int n = 0; n < notes; ++n) {
    song.NoteOn(n == 0 ? 0 : 3, 0, 40 + n % 40).NoteOff(3, 0, 40 + n % 40);
  }
  return song.EndOfTrack(6).Bytes();
}

TEST(FitTest, CutsASongWhoseScoreIsFullAtTheLastStepThatFits) {
  const int notes = 30000;
  const std::vector<uint8_t> bytes = RisingNoteEveryStep(notes);
  EXPECT_EQ(ConvertBytes(bytes).result.outcome, ConversionResult::kScoreFull);

  const auto fitted = FitBytes(bytes);
  ASSERT_EQ(fitted.result.outcome, ConversionResult::kCompleted);
  const FitChanges& fit = fitted.result.fit;
  ASSERT_TRUE(fit.cut);
  EXPECT_LE(fitted.score.size(), ScoreBuffer::kCapacity);
  EXPECT_EQ(fitted.score.back(), kEndOfScore);
  // Every note before the cut is played, every note after it is counted.
  EXPECT_EQ(PlayedNotes(fitted), notes - fit.notes_cut_off);
  EXPECT_EQ(NotesWith(fitted, NoteFate::kLeftOutCut), fit.notes_cut_off);
  EXPECT_EQ(ListingEvents(fitted), notes - fit.notes_cut_off);
  // The log keeps the times of the song from the cut on: the note off at
  // the cut and the notes after it at their own ticks (note n at 6n).
  const size_t first_left_out = static_cast<size_t>(notes - fit.notes_cut_off);
  ASSERT_EQ(fitted.notes.size(), static_cast<size_t>(notes));
  EXPECT_EQ(fitted.notes[first_left_out - 1].end_tick, fit.cut_tick);
  for (size_t n : {first_left_out, fitted.notes.size() - 1}) {
    EXPECT_EQ(fitted.notes[n].fate, NoteFate::kLeftOutCut);
    EXPECT_EQ(fitted.notes[n].start_tick, static_cast<int64_t>(6 * n));
  }
  // The listing ends at the cut, with room for no further step: its next
  // note and release would not have fitted.
  for (const ListingBlock& block : ReadListing(fitted.listing).listing.blocks) {
    EXPECT_EQ(block.steps, fit.cut_step);
  }
  // Note n starts at step n: the last one played stands at the cut.
  EXPECT_EQ(fit.cut_step, notes - fit.notes_cut_off - 1);
  EXPECT_GT(fitted.score.size() + 4, ScoreBuffer::kCapacity);
  EXPECT_NE(AllWarnings(fitted).find("the song is cut at step " +
                                     std::to_string(fit.cut_step) + " ("),
            std::string::npos);
  EXPECT_NE(AllWarnings(fitted).find(std::to_string(fit.notes_cut_off) +
                                     " notes from there on "
                                     "left out"),
            std::string::npos);
}

// A log that keeps no note past the cut still counts them among the
// fates, as -v and the report tell them.
TEST(FitTest, FatesOfACutSongCountTheNotesTheLogDoesNotKeep) {
  const int notes = 30000;
  const std::vector<uint8_t> bytes = RisingNoteEveryStep(notes);
  auto conversion = Conversion::Create();
  conversion->KeepSongNotes(true, {.milliseconds = 0});
  MemorySource source(bytes);
  StringSink listing;
  const ConversionResult result =
      conversion->Run(source, "S.CMF", ListingStyle(), listing, {.fit = true});
  ASSERT_TRUE(result.fit.cut);
  const SongNoteLog& log = conversion->song_notes();
  EXPECT_LT(log.notes().size(), static_cast<size_t>(notes));
  const NotesByFate fates = log.fates();
  EXPECT_EQ(fates[NoteFate::kLeftOutCut], result.fit.notes_cut_off);
  EXPECT_EQ(fates[NoteFate::kPlayed] + fates[NoteFate::kCutShort],
            notes - result.fit.notes_cut_off);
}

// `notes` notes, note n at step n and ended a tick later; the first
// `long_gaps` waits between them are of 16 steps, which the score codes in
// a byte more than a wait of one.
std::vector<uint8_t> NoteEveryStep(int notes, int long_gaps) {
  CmfSongWriter song = WithInstruments(1);
  for (int n = 0; n < notes; ++n) {
    const int steps = n == 0 ? 0 : n <= long_gaps ? 16 : 1;
    song.NoteOn(6 * steps - (n == 0 ? 0 : 1), 0, 60).NoteOff(1, 0, 60);
  }
  return song.EndOfTrack(0).Bytes();
}

TEST(FitTest, CutsAScoreFullAtTheEndOfAStepThere) {
  // What a note's step adds to the score, measured, so that the song fills
  // the score at the end of a step to the byte: with room for its end code
  // left, and without.
  const size_t twenty = FitBytes(NoteEveryStep(20, 0)).score.size() - 1;
  const size_t each = FitBytes(NoteEveryStep(21, 0)).score.size() - 1 - twenty;
  const size_t base = twenty - 20 * each;
  for (const size_t full :
       {ScoreBuffer::kCapacity - 1, ScoreBuffer::kCapacity}) {
    SCOPED_TRACE(full);
    const size_t long_gaps = (full - base) % each;
    // Note `last`'s step ends with the score `full` bytes long.
    const int last = static_cast<int>((full - base - long_gaps) / each) - 1;
    const int notes = last + 10;
    const auto fitted =
        FitBytes(NoteEveryStep(notes, static_cast<int>(long_gaps)));
    ASSERT_EQ(fitted.result.outcome, ConversionResult::kCompleted);
    const FitChanges& fit = fitted.result.fit;
    ASSERT_TRUE(fit.cut);
    // With room for the end code, the step is kept and the song is cut
    // after it; without, it is cut before it. The listing ends at the step
    // of the last note played.
    const bool end_fits = full < ScoreBuffer::kCapacity;
    const int played = last + (end_fits ? 1 : 0);
    EXPECT_EQ(fit.cut_step, played - 1 + 15 * static_cast<int>(long_gaps));
    EXPECT_EQ(PlayedNotes(fitted), played);
    EXPECT_EQ(fit.notes_cut_off, notes - played);
    EXPECT_EQ(fitted.score.size(), end_fits ? full + 1 : full - each + 1);
    EXPECT_EQ(fitted.score.back(), kEndOfScore);
    for (const ListingBlock& block :
         ReadListing(fitted.listing).listing.blocks) {
      EXPECT_EQ(block.steps, fit.cut_step);
      ASSERT_FALSE(block.bytes.empty());
      EXPECT_EQ(block.bytes.back(), kEndOfScore);
    }
  }
}

TEST(FitTest, CutsASongWhoseScoreIsFullAtItsFirstStep) {
  // More notes at tick 0 than the score holds: none is kept.
  CmfSongWriter song = WithInstruments(1);
  const int notes = 33000;
  for (int n = 0; n < notes; ++n) song.NoteOn(0, 0, 60);
  const auto fitted = FitBytes(song.EndOfTrack(6).Bytes());
  ASSERT_EQ(fitted.result.outcome, ConversionResult::kCompleted);
  const FitChanges& fit = fitted.result.fit;
  EXPECT_TRUE(fit.cut);
  EXPECT_EQ(fit.cut_step, 0);
  EXPECT_EQ(fit.cut_tick, 0);
  EXPECT_EQ(fit.notes_cut_off, notes);
  EXPECT_EQ(fitted.score, std::vector<uint8_t>{kEndOfScore});
  EXPECT_EQ(NotesWith(fitted, NoteFate::kLeftOutCut), notes);
}

TEST(FitTest, CombinesWithEveryListingStyle) {
  const std::vector<uint8_t> song = SevenProgramsSong();
  for (const ListingSyntax* syntax :
       {&kMasmSyntax, &kNasmSyntax, &kGasSyntax}) {
    for (const bool releases : {false, true}) {
      ListingStyle style;
      style.syntax = syntax;
      style.releases = releases;
      style.clock_symbol = true;
      style.symbols = SymbolNames("X_");
      const auto fitted = FitBytes(song, style);
      EXPECT_EQ(fitted.result.outcome, ConversionResult::kCompleted);
      EXPECT_EQ(PlayedNotes(fitted), 28);
    }
  }
}

}  // namespace
}  // namespace cmf2inc

namespace cmf2inc {
namespace {

// The carrier levels (40h + the carrier's offset) that the reference
// player writes after start-up, in the order it writes them.
std::vector<int> CarrierLevelWrites(const std::string& listing) {
  ListingStyle style;
  style.releases = true;
  const std::string log =
      PlayToRegisterLog(PlayerInputOf(ReadListing(listing, style).listing));
  std::vector<int> levels;
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find('\n', at);
    unsigned step, reg, value;
    if (std::sscanf(log.c_str() + at, "%x %x %x", &step, &reg, &value) == 3 &&
        step > 0) {
      for (const uint8_t carrier : kCarrierOffset) {
        if (static_cast<int>(reg) == kLevelBase + carrier) {
          levels.push_back(static_cast<int>(value));
        }
      }
    }
    at = end + 1;
  }
  return levels;
}

ListingStyle WithReleases() {
  ListingStyle style;
  style.releases = true;
  return style;
}

TEST(FitDynamicsTest, NotesPlayTheDriversLevelsOfTheirVelocities) {
  // Key scale level 1, attenuation 5; a second instrument that the voice
  // loads in between, at full level.
  const InstrumentRegisters lead = {0x21, 0x21, 0x1B, 0x45, 0xF2, 0xF4,
                                    0x56, 0x45, 0x00, 0x00, 0x0A};
  const InstrumentRegisters bass = {0x01, 0x01, 0x12, 0x00, 0xF3, 0xF5,
                                    0x34, 0x27, 0x00, 0x00, 0x04};
  const int velocities[] = {127, 127, 100, 64, 1, 64, 64};
  CmfSongWriter song;
  song.Instrument(lead).Instrument(bass);
  for (int i = 0; i < 7; ++i) {
    // The bass note takes voice 1, which holds program 1 from start-up.
    if (i == 5) song.Program(0, 0, 1);
    if (i == 6) song.Program(0, 0, 0);
    song.NoteOn(6, 0, 60 + i, velocities[i]).NoteOff(6, 0, 60 + i);
  }
  const std::vector<uint8_t> bytes = song.EndOfTrack(6).Bytes();
  const auto fitted = testing::ConvertBytes(
      bytes, "SONG.CMF", WithReleases(),
      {.fit = true, .dynamics = VelocityCurve::kCmfDriver});
  ASSERT_EQ(fitted.result.outcome, ConversionResult::kCompleted);
  // Each note's level is the driver's less its level at velocity 127,
  // above the instrument's; a note at its voice's volume writes none.
  const auto expected = [](const InstrumentRegisters& record, int velocity) {
    const int carrier = record[kCarrierLevelByte];
    const int base = 63 - (carrier & 0x3F);
    const int steps = ((0xFF * base) >> 8) - (((velocity | 0x80) * base) >> 8);
    return (carrier & 0xC0) | ((carrier & 0x3F) + steps);
  };
  EXPECT_EQ(CarrierLevelWrites(fitted.listing),
            (std::vector<int>{expected(lead, 127), expected(lead, 100),
                              expected(lead, 64), expected(lead, 1),
                              expected(bass, 64), expected(lead, 64)}));
}

// A song played at one volume gains nothing: its notes carry volume bytes
// only where the listing without volumes carries FEh.
TEST(FitDynamicsTest, ASongAtOneVolumeIsNoLargerThanWithout) {
  const std::vector<uint8_t> song = SevenProgramsSong();  // velocity 100
  const auto one = FitBytes(song);
  const auto loud = testing::ConvertBytes(
      song, "SONG.CMF", ListingStyle(),
      {.fit = true, .dynamics = VelocityCurve::kCmfDriver});
  EXPECT_EQ(loud.listing.size(), one.listing.size());
  EXPECT_NE(loud.listing, one.listing);
  EXPECT_EQ(loud.score.size(), one.score.size());
}

}  // namespace
}  // namespace cmf2inc

namespace cmf2inc {
namespace {

// --bank with a CMF song: a program without a record takes the bank's
// instrument of that program, and on the drum channel the bank's drum of
// the note's key, which plays its own note; a program the bank has nothing
// for falls back to the record a CMF player gives it.
TEST(FitTest, ABankLendsItsInstrumentsToTheProgramsWithoutRecords) {
  const auto record = [](uint8_t b) {
    InstrumentRegisters registers;
    registers.fill(b);
    return registers;
  };
  LentInstruments lent;
  lent.melodic[2] = record(0x22);
  lent.drums[36] = {.registers = record(0x36), .note = 48};
  lent.drums[38] = {.registers = record(0x38), .note = 60};
  const std::vector<uint8_t> song = CmfSongWriter()
                                        .Instrument(record(0x01))
                                        .NoteOn(0, 0, 60)
                                        .NoteOn(6, 2, 62)
                                        .NoteOn(6, 9, 36)
                                        .NoteOn(6, 9, 38)
                                        .NoteOn(6, 9, 36)
                                        .NoteOn(6, 3, 64)
                                        .EndOfTrack(12)
                                        .Bytes();
  const auto fitted = testing::ConvertBytes(song, "SONG.CMF", ListingStyle(),
                                            {.fit = true, .lent = &lent});
  ASSERT_EQ(fitted.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(PlayedNotes(fitted), 6);  // each with its record (ConvertBytes)
  // By use: the song's record (channels 0 and 3) and the drum of key 36,
  // two notes each, then program 2 and the drum of key 38.
  EXPECT_EQ(ReadListing(fitted.listing).listing.instruments,
            (std::vector<InstrumentRegisters>{record(0x01), record(0x36),
                                              record(0x22), record(0x38)}));
  // The score's notes: the drums play their own.
  std::vector<int> played;
  for (size_t at = 0; at < fitted.score.size();) {
    const ScoreCode code =
        DecodeCode(std::span<const uint8_t>(fitted.score).subspan(at));
    if (code.kind == CodeKind::kVoiceEvent) played.push_back(code.note & 0x7F);
    if (code.kind == CodeKind::kEnd) break;
    at += static_cast<size_t>(code.length);
  }
  EXPECT_EQ(played, (std::vector<int>{60, 62, 48, 60, 48, 64}));
  EXPECT_EQ(AllWarnings(fitted),
            "channel 4: 1 note on program 3, which the song has no record "
            "for, plays record 0: the program modulo the song's 1 record, "
            "as a CMF player plays it (the bank has no instrument for it)\n");
}

}  // namespace
}  // namespace cmf2inc
