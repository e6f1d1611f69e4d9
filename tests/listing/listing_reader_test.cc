#include "listing/listing_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::ConvertBytes;

// Three channels at tick 0, channel 1 taking program 0: voices 0 and 1 go
// to block 0, voice 2 to block 2; the song lasts 37 steps, so every block
// has a grid row.
std::string SoundListing() {
  CmfSongWriter song;
  song.Instrument({0x01, 0x11, 0x4F, 0x00, 0xF1, 0xD2, 0x53, 0x74, 0, 0, 6})
      .Program(0, 1, 0)
      .NoteOn(0, 0, 60)
      .NoteOn(0, 1, 64)
      .NoteOn(0, 2, 67)
      .NoteOff(24, 0, 60)
      .NoteOn(0, 0, 62)
      .NoteOff(24, 1, 64)
      .NoteOff(0, 2, 67)
      .NoteOff(174, 0, 62)
      .EndOfTrack(0);
  return ConvertBytes(song.Bytes()).listing;
}

// Replaces the first `from` after the label `within` (or anywhere when
// empty); fails the test when there is none.
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to, const std::string& within = "") {
  const size_t start = within.empty() ? 0 : text.find(within);
  const size_t at = start == std::string::npos ? start : text.find(from, start);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << from << "\" in the listing";
    return text;
  }
  return text.replace(at, from.size(), to);
}

bool HasProblem(const std::vector<std::string>& problems,
                const std::string& words) {
  for (const std::string& problem : problems) {
    if (problem.find(words) != std::string::npos) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string joined;
  for (const std::string& problem : problems) joined += problem + "\n";
  return joined;
}

TEST(ListingReaderTest, ReadsTheInstrumentsAndTheBlocksOfASoundListing) {
  const ListingReading reading = ReadListing(SoundListing());
  EXPECT_EQ(Joined(reading.problems), "");
  ASSERT_EQ(reading.listing.instruments.size(), 1u);
  EXPECT_EQ(reading.listing.instruments[0][2], 0x4F);
  EXPECT_EQ(reading.listing.input_name, "SONG.CMF");
  EXPECT_EQ(reading.listing.blocks[0].bytes,
            (std::vector<uint8_t>{0x00, 0xBC, 0xFE, 0x11, 0xC0, 0xFE, 0xD3,
                                  0x00, 0x3E, 0xE0, 0x1B, 0xD4, 0xFF}));
  EXPECT_EQ(reading.listing.blocks[2].bytes,
            (std::vector<uint8_t>{0x20, 0xC3, 0xFE, 0xE0, 0x1F, 0xD4, 0xFF}));
  for (const ListingBlock& block : reading.listing.blocks) {
    EXPECT_EQ(block.steps, 37);
  }
  EXPECT_EQ(reading.listing.blocks[0].voice_events[0], 2);
  EXPECT_EQ(reading.listing.blocks[0].voice_events[1], 1);
}

TEST(ListingReaderTest, CatchesBrokenListings) {
  const std::string sound = SoundListing();
  const std::string voice_two_row =
      "    DB" + std::string(41, ' ') + "020h,0C3h,0FEh" + std::string(90, ' ');
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> breaks;
    const char* problem;
    bool releases = false;  // read as a listing made with --releases
  };
  const Case cases[] = {
      {"a volume byte missing",
       [](const std::string& s) {
         return Replaced(s, ",0BCh,0FEh", ",0BCh     ");
       },
       "cut short: its volume byte is missing"},
      {"a LongWait without its second byte",
       [](const std::string& s) {
         return Replaced(s, "    DB 0E0h,01Fh", "    DB 0E0h     ");
       },
       "LongWait 0E0h is cut short"},
      {"a wait whose first byte is 0F0h",
       [](const std::string& s) {
         return Replaced(s, "    DB 0E0h,01Fh", "    DB 0F0h,01Fh");
       },
       "first byte is 0F0h"},
      {"a VoiceEvent where the wait goes",
       [](const std::string& s) {
         return Replaced(s, "    DB 0D3h     ,000h", "    DB 011h     ,000h");
       },
       "011h stands where the wait goes"},
      {"a kept release in the next voice's column",
       [](const std::string& s) {
         return Replaced(
             s, "0D3h     ,000h,03Eh" + std::string(20, ' '),
             "0D3h" + std::string(20, ' ') + ",090h" + std::string(10, ' '));
       },
       "the release of voice 0 is out of its column", true},
      {"a release copied into a block",
       [](const std::string& s) {
         return Replaced(s, ",000h,03Eh", ",090h,03Eh");
       },
       "090h at column 18 is no VoiceEvent"},
      {"blocks of unequal length",
       [](const std::string& s) {
         return Replaced(s, "    DB 0D4h     ", "    DB 0D3h     ",
                         "CMF_Data1:");
       },
       "block 1 lasts 36 steps, block 0 37"},
      {"a voice in two blocks",
       [&](const std::string& s) {
         return Replaced(s, "CMF_Data3:\r\n",
                         "CMF_Data3:\r\n" + voice_two_row + "\r\n");
       },
       "voice 2 appears in blocks 2 and 3"},
      {"an event out of its voice's column",
       [](const std::string& s) {
         return Replaced(s, "     ,000h,03Eh     ", ",000h,03Eh          ");
       },
       "the event of voice 0 is out of its column"},
      {"a row of 150 characters",
       [](const std::string& s) {
         return Replaced(s, ",0FEh" + std::string(105, ' '),
                         ",0FEh" + std::string(104, ' '));
       },
       "150 characters, not 151"},
      {"a row of waits alone of 17 characters",
       [](const std::string& s) {
         return Replaced(s, "    DB 0D4h     \r\n", "    DB 0D4h      \r\n");
       },
       "a row of waits alone is 17 characters, not 16"},
      {"a row that crosses the grid",
       [](const std::string& s) {
         return Replaced(s, "    DB 0E0h,01Bh\r\n\r\n    DB 0D4h     ",
                         "    DB 0E0h,01Fh", "CMF_Data0:");
       },
       "crosses step 32"},
      {"a grid row off the grid",
       [](const std::string& s) {
         return Replaced(s, "    DB 0E0h,01Bh\r\n\r\n    DB 0D4h     ",
                         "    DB 0E0h,01Ah\r\n\r\n    DB 0D5h     ");
       },
       "ends at step 31, not on a multiple of 32"},
      {"a bare LF",
       [](const std::string& s) {
         return Replaced(s, "; === Data\r\n", "; === Data\n");
       },
       "line 12: ends with a bare LF"},
      {"text after the last line end",
       [](const std::string& s) { return s + "    DB 0FFh"; },
       "text after the last line end"},
      {"a block without its end row",
       [](const std::string& s) {
         return Replaced(s, "    DB 0FFh\r\n", "", "CMF_Data2:");
       },
       "block 2 has no end row"},
      {"an offsets line missing",
       [](const std::string& s) {
         return Replaced(s, "    DW 1, OFFSET CMF_Data3, OFFSET CMF_Data3\r\n",
                         "");
       },
       "ends where \"    DW 1, OFFSET CMF_Data3"},
  };
  for (const Case& c : cases) {
    ListingStyle style;
    style.releases = c.releases;
    const std::vector<std::string> problems =
        ListingProblems(c.breaks(sound), style);
    EXPECT_TRUE(HasProblem(problems, c.problem))
        << c.what << ": wanted \"" << c.problem << "\", found:\n"
        << Joined(problems);
  }
}

TEST(ListingReaderTest, ChecksTheBlocksAgainstTheFinalPrograms) {
  const ParsedListing listing = ReadListing(SoundListing()).listing;
  const std::array<int, 9> notes = {2, 1, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(
      Joined(VoiceBlockProblems(listing, {0, 0, 2, 3, 4, 5, 6, 7, 8}, notes)),
      "");
  EXPECT_EQ(
      Joined(VoiceBlockProblems(listing, {0, 0, 1, 3, 4, 5, 6, 7, 8}, notes)),
      "voice 2 started 1 notes but is missing from block 1\n"
      "voice 2 of block 1 appears in block 2\n");
}

// A score in which voice 0 loads program 2 and plays a plain note at the
// same moment, then a note at step 4.
TEST(ListingReaderTest, ChecksThatEveryNoteSoundsWithItsProgram) {
  const std::vector<uint8_t> score = {0x03, 0xBC, 0xFE, 0x00, 0x3D,
                                      0xD3, 0x00, 0x3E, 0xFF};
  const std::array<uint8_t, kVoiceCount> programs = {2, 1, 2, 3, 4, 5, 6, 7, 8};
  ParsedListing listing;
  for (int b = 0; b < kBlockCount; ++b) listing.blocks[b].bytes = {0xD4, 0xFF};
  // What the block prints: the plain note with the load kept.
  listing.blocks[2].bytes = {0x03, 0xBD, 0xFE, 0xD3, 0x00, 0x3E, 0xFF};
  EXPECT_EQ(Joined(SoundingProgramProblems(listing, score, programs)), "");

  // The load lost: the voice plays its first program, 0.
  listing.blocks[2].bytes = {0x00, 0x3D, 0xD3, 0x00, 0x3E, 0xFF};
  EXPECT_EQ(Joined(SoundingProgramProblems(listing, score, programs)),
            "voice 0 in block 2 plays program 0 at step 0 where the song has "
            "program 2 at step 0\n");

  // A note left out of the block.
  listing.blocks[2].bytes = {0x03, 0xBD, 0xFE, 0xD3, 0xFF};
  EXPECT_EQ(Joined(SoundingProgramProblems(listing, score, programs)),
            "voice 0 in block 2 plays nothing where the song has program 2 at "
            "step 4\n");
}

TEST(ListingReaderTest, ReadsKeptReleasesInTheirVoicesColumns) {
  ListingStyle style;
  style.releases = true;
  const std::vector<uint8_t> song = CmfSongWriter()
                                        .NoteOn(0, 0, 60)
                                        .NoteOn(0, 2, 64)
                                        .NoteOff(24, 0, 60)
                                        .NoteOff(24, 2, 64)
                                        .EndOfTrack(6)
                                        .Bytes();
  const ListingReading reading =
      ReadListing(ConvertBytes(song, "SONG.CMF", style).listing, style);
  EXPECT_EQ(Joined(reading.problems), "");
  EXPECT_EQ(reading.listing.blocks[0].bytes,
            (std::vector<uint8_t>{0x00, 0xBC, 0xFE, 0xD3, 0x90, 0xD4, 0xFF}));
  EXPECT_EQ(reading.listing.blocks[0].releases[0], 1);
  EXPECT_EQ(reading.listing.blocks[2].releases[2], 1);
  // Without the option, a release in a block is a fault.
  EXPECT_TRUE(
      HasProblem(ListingProblems(ConvertBytes(song, "SONG.CMF", style).listing),
                 "090h at column 18 is no VoiceEvent"));
}

ListingStyle CStyle() {
  ListingStyle style;
  style.syntax = &kCSyntax;
  style.clock_symbol = true;
  return style;
}

TEST(ListingReaderTest, ReadsACListingAsTheAssemblerOne) {
  const std::vector<uint8_t> song =
      CmfSongWriter().NoteOn(0, 0, 60).NoteOn(0, 2, 64).EndOfTrack(200).Bytes();
  const ListingReading c =
      ReadListing(ConvertBytes(song, "A*/B/*.CMF", CStyle()).listing, CStyle());
  EXPECT_EQ(Joined(c.problems), "");
  EXPECT_EQ(c.listing.input_name, "A?/B/?.CMF");
  const ListingReading masm = ReadListing(ConvertBytes(song).listing);
  for (int b = 0; b < kBlockCount; ++b) {
    EXPECT_EQ(c.listing.blocks[b].bytes, masm.listing.blocks[b].bytes);
  }
}

TEST(ListingReaderTest, CatchesBrokenCListings) {
  const std::string listing =
      ConvertBytes(CmfSongWriter().NoteOn(0, 0, 60).EndOfTrack(200).Bytes(),
                   "SONG.CMF", CStyle())
          .listing;
  struct Case {
    const char* what;
    std::string from, to;
    const char* problem;
  };
  const Case cases[] = {
      {"a row without its comma", "0xE0,0x1F,\r\n", "0xE0,0x1F\r\n",
       "the row does not end with \",\""},
      {"a table not closed", "0xFF,\r\n};\r\n", "0xFF,\r\n\r\n",
       "\"\" where \"};\" should stand"},
      {"an instrument count not a macro", "#define CMF_NInstruments 0",
       "enum { CMF_NInstruments = 0 };", "\"#define CMF_NInstruments \" is"},
      {"a name that ends its comment", "SONG.CMF */", "S*/NG.CMF */",
       "holds \"/*\" or \"*/\" in a C comment"},
      {"a placeholder record missing", "    {0} /* no instrument", "    {0,",
       "where \"    {0} /* no instrument"},
      {"the linkage left open", "}\r\n#endif\r\n", "",
       "the listing ends where \"}\" should follow"},
      {"an offsets row without its brace", "{1, CMF_Data1, CMF_Data1},",
       "1, CMF_Data1, CMF_Data1,",
       "where \"    {1, CMF_Data1, CMF_Data1},\" should stand"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> problems =
        ListingProblems(Replaced(listing, c.from, c.to), CStyle());
    EXPECT_TRUE(HasProblem(problems, c.problem))
        << c.what << ": wanted \"" << c.problem << "\", found:\n"
        << Joined(problems);
  }
}

}  // namespace
}  // namespace cmf2inc
