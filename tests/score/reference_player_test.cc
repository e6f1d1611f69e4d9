#include "score/reference_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "score/register_log.h"
#include "support/fixtures.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Every byte tells where it went; instrument 1's carrier level keeps a key
// scale level (80h) above attenuation 5.
const InstrumentRegisters kFirst = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                    0x16, 0x17, 0x18, 0x19, 0x1A};
const InstrumentRegisters kSecond = {0x20, 0x21, 0x22, 0x85, 0x24, 0x25,
                                     0x26, 0x27, 0x28, 0x29, 0x2A};

struct Song {
  std::vector<InstrumentRegisters> instruments = {kFirst, kSecond};
  std::array<Bytes, kBlockCount> blocks = {Bytes{0xFF}, Bytes{0xFF},
                                           Bytes{0xFF}, Bytes{0xFF}};

  PlayerInput input() const {
    PlayerInput input;
    input.instruments = instruments;
    for (int b = 0; b < kBlockCount; ++b) input.blocks[b] = blocks[b];
    return input;
  }
};

Lines SplitLines(const std::string& text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the log's last line has no LF";
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The log without start-up.
Lines PlayedLines(const Song& song) {
  Lines played;
  for (const std::string& line : SplitLines(PlayToRegisterLog(song.input()))) {
    if (!line.starts_with("0 ")) played.push_back(line);
  }
  return played;
}

// The end's silencing in step `step`: per voice, B0h+v keyed off (00 but
// for the "B<v> XX" of `played` voices), then the fastest release on its
// modulator and carrier (80h+m and 80h+c).
Lines EndLines(const std::string& step, const Lines& played = {}) {
  constexpr const char* kReleases[kVoiceCount][2] = {
      {"80", "83"}, {"81", "84"}, {"82", "85"}, {"88", "8B"}, {"89", "8C"},
      {"8A", "8D"}, {"90", "93"}, {"91", "94"}, {"92", "95"}};
  Lines lines;
  for (char voice = '0'; voice <= '8'; ++voice) {
    std::string key = {'B', voice, ' ', '0', '0'};
    for (const std::string& other : played) {
      if (other[1] == voice) key = other;
    }
    lines.push_back(step + " " + key);
    for (const char* reg : kReleases[voice - '0']) {
      lines.push_back(step + " " + reg + " 0F");
    }
  }
  return lines;
}

Lines Joined(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

TEST(ReferencePlayerTest, StartUpResetsTheChipAndLoadsInstrumentVIntoVoiceV) {
  Song song;
  const Lines lines = SplitLines(PlayToRegisterLog(song.input()));
  ASSERT_EQ(lines.size(), 245u + 1 + 2 * 11 + 3 * 9);
  for (int reg = 0x01; reg <= 0xF5; ++reg) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "0 %02X 00", reg);
    ASSERT_EQ(lines[reg - 1], expected);
  }
  const Lines loads(lines.begin() + 245, lines.begin() + 245 + 1 + 22);
  EXPECT_EQ(loads, (Lines{"0 01 20", "0 20 10", "0 23 11", "0 40 12", "0 43 13",
                          "0 60 14", "0 63 15", "0 80 16", "0 83 17", "0 E0 18",
                          "0 E3 19", "0 C0 1A", "0 21 20", "0 24 21", "0 41 22",
                          "0 44 85", "0 61 24", "0 64 25", "0 81 26", "0 84 27",
                          "0 E1 28", "0 E4 29", "0 C1 2A"}));

  // Ten instruments: voices 0 to 8 load, the tenth has no voice; voice 8
  // has the last operators.
  song.instruments.assign(10, kFirst);
  song.instruments[8] = kSecond;
  const Lines ten = SplitLines(PlayToRegisterLog(song.input()));
  ASSERT_EQ(ten.size(), 245u + 1 + 9 * 11 + 3 * 9);
  const Lines voice8(ten.end() - 3 * 9 - 11, ten.end() - 3 * 9);
  EXPECT_EQ(voice8, (Lines{"0 32 20", "0 35 21", "0 52 22", "0 55 85",
                           "0 72 24", "0 75 25", "0 92 26", "0 95 27",
                           "0 F2 28", "0 F5 29", "0 C8 2A"}));

  // No instruments: every voice keeps the reset registers.
  song.instruments.clear();
  EXPECT_EQ(SplitLines(PlayToRegisterLog(song.input())).size(), 246u + 3 * 9);
}

TEST(ReferencePlayerTest, WritesTheRegistersOfEveryCode) {
  struct Case {
    const char* what;
    std::array<Bytes, kBlockCount> blocks;
    Lines expected;  // after start-up
  };
  const Bytes end = {0xFF};
  const Case cases[] = {
      {"a note that loads program 1, with volume 80h: the carrier gets "
       "8 * 4 steps of 0.75 dB more than instrument 1's own 05h",
       {Bytes{0x02, 0x80 | 69, 0x80, 0xFF}, end, end, end},
       Joined({"1 B0 00", "1 20 20", "1 23 21", "1 40 22", "1 43 85", "1 60 24",
               "1 63 25", "1 80 26", "1 83 27", "1 E0 28", "1 E3 29", "1 C0 2A",
               "1 A0 44", "1 43 A4", "1 B0 32"},
              EndLines("1", {"B0 12"}))},
      {"a note on a voice that keeps its program, volume FEh: the level of "
       "the instrument loaded at start-up",
       {Bytes{0x10, 0x80 | 60, 0xFE, 0xFF}, end, end, end},
       Joined({"1 B1 00", "1 A1 59", "1 44 85", "1 B1 31"},
              EndLines("1", {"B1 11"}))},
      {"volume 00h attenuates to the quietest level, no further",
       {Bytes{0x00, 0x80 | 60, 0x00, 0xFF}, end, end, end},
       Joined({"1 B0 00", "1 A0 59", "1 43 3F", "1 B0 31"},
              EndLines("1", {"B0 11"}))},
      {"a release two steps later; the end keys the voice off once more",
       {Bytes{0x00, 60, 0xD1, 0x90, 0xFF}, end, end, end},
       Joined({"1 B0 00", "1 A0 59", "1 B0 31", "3 B0 11"},
              EndLines("3", {"B0 11"}))},
      {"a take-over: the sounding voice is keyed off, then on at the new "
       "note",
       {Bytes{0x00, 60, 0xD0, 0x00, 69, 0xFF}, end, end, end},
       Joined(
           {"1 B0 00", "1 A0 59", "1 B0 31", "2 B0 11", "2 A0 44", "2 B0 32"},
           EndLines("2", {"B0 12"}))},
      {"programs past the two instruments load nothing",
       {Bytes{0x03, 60, 0x1F, 69, 0xFF}, end, end, end},
       Joined(
           {"1 B0 00", "1 A0 59", "1 B0 31", "1 B1 00", "1 A1 44", "1 B1 32"},
           EndLines("1", {"B0 11", "B1 12"}))},
      {"unassigned codes are passed over, and so is a release of no voice",
       {Bytes{0xA5, 0xCF, 0x9C, 0x00, 60, 0xFF}, end, end, end},
       Joined({"1 B0 00", "1 A0 59", "1 B0 31"}, EndLines("1", {"B0 11"}))},
      {"a block whose bytes end inside a code, without an end code, ends "
       "there",
       {Bytes{0x00, 60, 0xD0, 0x10}, end, end, end},
       Joined({"1 B0 00", "1 A0 59", "1 B0 31"}, EndLines("2", {"B0 11"}))},
      {"waits across blocks: each block waits on its own, in block order "
       "within a step, and the song ends with the longest",
       {Bytes{0xD1, 0x00, 60, 0xFF},
        Bytes{0x10, 69, 0xE0, 0x02, 0x10, 72, 0xFF}, Bytes{},
        Bytes{0xD0, 0x20, 48, 0xD3, 0xFF}},
       Joined(
           {"1 B1 00", "1 A1 44", "1 B1 32", "2 B2 00", "2 A2 59", "2 B2 2D",
            "3 B0 00", "3 A0 59", "3 B0 31", "4 B1 12", "4 A1 59", "4 B1 35"},
           EndLines("6", {"B0 11", "B1 15", "B2 0D"}))},
  };
  for (const Case& c : cases) {
    Song song;
    song.blocks = c.blocks;
    EXPECT_EQ(PlayedLines(song), c.expected) << c.what;
  }
}

TEST(ReferencePlayerTest, TheEndIsReportedAfterTheLongestBlockOnce) {
  Song song;
  song.blocks = {Bytes{0xD1, 0x00, 60, 0xFF}, Bytes{0xEF, 0xFF, 0xFF},
                 Bytes{0xFF}, Bytes{}};
  EXPECT_EQ(SongSteps(song.input()), 4096);

  RegisterLog log;
  ReferencePlayer player(song.input(), log);
  player.Start();
  EXPECT_TRUE(player.all_voices_off());
  for (int call = 1; call <= 4096; ++call) {
    ASSERT_FALSE(player.Step()) << call;
    ASSERT_EQ(player.all_voices_off(), call < 3) << call;
  }
  EXPECT_TRUE(player.Step());
  EXPECT_TRUE(player.ended());
  EXPECT_TRUE(player.all_voices_off());
  EXPECT_EQ(player.steps_played(), 4097);
  const std::string ended = log.text();
  EXPECT_TRUE(ended.ends_with("1001 B8 00\n1001 92 0F\n1001 95 0F\n"));
  EXPECT_TRUE(player.Step());
  EXPECT_EQ(log.text(), ended) << "a step after the end wrote";

  // Nothing in use: the first step ends the song.
  song.blocks = {Bytes{}, Bytes{}, Bytes{}, Bytes{}};
  EXPECT_EQ(SongSteps(song.input()), 0);
  EXPECT_EQ(PlayedLines(song), EndLines("1"));
}

TEST(ReferencePlayerTest, StopSilencesEveryVoiceWhereverTheSongIs) {
  Song song;
  // Voice 0 keyed on at step 0 (31h), voice 1 at step 1 (32h), then a long
  // wait.
  song.blocks[0] = {0x00, 60, 0xD0, 0x10, 69, 0xEF, 0xFF, 0xFF};
  RegisterLog log;
  ReferencePlayer player(song.input(), log);
  player.Start();
  ASSERT_FALSE(player.Step());
  ASSERT_FALSE(player.Step());
  const size_t before = log.text().size();
  player.Stop();
  EXPECT_TRUE(player.all_voices_off());
  EXPECT_FALSE(player.ended());
  EXPECT_EQ(SplitLines(log.text().substr(before)),
            EndLines("2", {"B0 11", "B1 12"}));
}

// The key writes (B0h) of voice 0 in the log of `song`'s listing, each as
// "STEP VALUE".
Lines VoiceZeroKeys(const std::vector<uint8_t>& song, bool releases) {
  ListingStyle style;
  style.releases = releases;
  const ListingReading reading = ReadListing(
      testing::ConvertBytes(song, "SONG.CMF", style).listing, style);
  Lines keys;
  for (const std::string& line :
       SplitLines(PlayToRegisterLog(PlayerInputOf(reading.listing)))) {
    const size_t blank = line.find(' ');
    if (!line.starts_with("0 ") && line.substr(blank + 1, 2) == "B0") {
      keys.push_back(line.substr(0, blank) + " " + line.substr(blank + 4));
    }
  }
  return keys;
}

TEST(ReferencePlayerTest, SustainingNoteEndsAtItsReleaseOnlyWhenKept) {
  // An organ: its carrier sustains (bit 5 of its 20h register). Note 60
  // sounds from step 0 to step 2, a rest, then note 62 from step 8.
  const std::vector<uint8_t> song =
      CmfSongWriter()
          .Instrument({0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x05, 0, 0, 1})
          .NoteOn(0, 0, 60)
          .NoteOff(12, 0, 60)
          .NoteOn(36, 0, 62)
          .NoteOff(12, 0, 62)
          .EndOfTrack(12)
          .Bytes();
  // Both notes are in block 4 with an F-number from 256 to 511: key on 31h,
  // key off 11h. Step s is played by the log's step s + 1 (hexadecimal);
  // the song ends at step 12.
  EXPECT_EQ(VoiceZeroKeys(song, false),
            (Lines{"1 00", "1 31", "9 11", "9 31", "D 11"}));
  EXPECT_EQ(VoiceZeroKeys(song, true),
            (Lines{"1 00", "1 31", "3 11", "9 11", "9 31", "B 11", "D 11"}));
}

}  // namespace
}  // namespace cmf2inc
