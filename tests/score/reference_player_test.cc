#include "score/reference_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "score/register_log.h"
#include "support/fixtures.h"
#include "support/player_songs.h"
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
  EXPECT_TRUE(player.ended());
  EXPECT_EQ(SplitLines(log.text().substr(before)),
            EndLines("2", {"B0 11", "B1 12"}));
  const size_t stopped = log.text().size();
  EXPECT_TRUE(player.Step());
  EXPECT_EQ(log.text().size(), stopped) << "a step after a stop wrote";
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

// The lines of `log` in steps `first` to `last`.
Lines StepLines(const std::string& log, int64_t first, int64_t last) {
  Lines lines;
  for (const std::string& line : SplitLines(log)) {
    const int64_t step = std::stoll(line, nullptr, 16);
    if (step >= first && step <= last) lines.push_back(line);
  }
  return lines;
}

TEST(ReferencePlayerTest, StartUpWithDrumsTurnsRhythmModeOnAndSetsUpTheDrums) {
  // After the reset and the nine instruments: rhythm mode, the bass drum's
  // record as an instrument of voice 6, the modulator halves of the snare
  // (operator 14h), the tom (12h), the cymbal (15h) and the hi-hat (11h)
  // with their C0h bytes, then voices 6, 7 and 8 at notes 36, 38 and 45
  // without a key-on.
  const std::string log = PlayToRegisterLog(testing::RhythmSong().Input());
  const Lines start = StepLines(log, 0, 0);
  ASSERT_EQ(start.size(), 245u + 1 + 9 * 11 + 1 + 11 + 4 * 6 + 3 * 2);
  EXPECT_EQ(
      Lines(start.begin() + 245 + 1 + 9 * 11, start.end()),
      (Lines{
          "0 BD 20", "0 30 A0", "0 33 A1", "0 50 A2", "0 53 A3", "0 70 A4",
          "0 73 A5", "0 90 A6", "0 93 A7", "0 F0 A8", "0 F3 A9", "0 C6 AA",
          "0 34 B0", "0 54 B2", "0 74 B4", "0 94 B6", "0 F4 B8", "0 C7 BA",
          "0 32 C0", "0 52 C2", "0 72 C4", "0 92 C6", "0 F2 C8", "0 C8 CA",
          "0 35 D0", "0 55 D2", "0 75 D4", "0 95 D6", "0 F5 D8", "0 C8 DA",
          "0 31 E0", "0 51 E2", "0 71 E4", "0 91 E6", "0 F1 E8", "0 C7 EA",
          "0 A6 59", "0 B6 09", "0 A7 83", "0 B7 09", "0 A8 44", "0 B8 0A"}));
}

TEST(ReferencePlayerTest, DrumHitsSetTheirVoicesPitchThenKeyTheirBitsAnew) {
  // RhythmSong's steps (see player_songs.h), its drums at notes 36 (voice
  // 6: A6 59, B6 09), 38 (83, 09), 45 (44, 0A), 49 (6D, 0D) and 42 (E8,
  // 09); the end of step 8 turns rhythm mode off and silences all nine
  // voices.
  const Lines end =
      EndLines("8", {"B0 11", "B1 11", "B6 09", "B7 09", "B8 0A"});
  EXPECT_EQ(
      StepLines(PlayToRegisterLog(testing::RhythmSong().Input()), 1, 8),
      Joined(
          {// a note on voice 0; the bass drum: no pitch to set
           "1 B0 00", "1 A0 59", "1 B0 31", "1 BD 20", "1 BD 30",
           // the hi-hat alone: voice 7 at its pitch
           "2 A7 E8", "2 B7 09", "2 BD 30", "2 BD 31",
           // the snare with the hi-hat: the snare's pitch; the tom with
           // the cymbal: the tom's; then the tom in block 1
           "3 A7 83", "3 B7 09", "3 BD 30", "3 BD 39", "3 A8 44", "3 B8 0A",
           "3 BD 39", "3 BD 3F", "3 A8 44", "3 B8 0A", "3 BD 3B", "3 BD 3F",
           // the cymbal alone, then all five, nothing for A0h, C0h and
           // CFh, a note on voice 1; the hi-hat in block 1
           "4 A8 6D", "4 B8 0D", "4 BD 3D", "4 BD 3F", "4 A7 83", "4 B7 09",
           "4 A8 44", "4 B8 0A", "4 BD 20", "4 BD 3F", "4 B1 00", "4 A1 83",
           "4 B1 31", "4 A7 E8", "4 B7 09", "4 BD 3E", "4 BD 3F", "8 BD 00"},
          end));

  // Drums that share a voice and a pitch: a hit sets no pitch.
  Lines keys;
  for (const std::string& line :
       StepLines(PlayToRegisterLog(testing::RhythmSong(true).Input()), 1, 7)) {
    if (line.find(" A") != std::string::npos ||
        line.find(" B6") != std::string::npos ||
        line.find(" B7") != std::string::npos ||
        line.find(" B8") != std::string::npos) {
      keys.push_back(line);
    }
  }
  EXPECT_EQ(keys, (Lines{"1 A0 59", "4 A1 83"}));

  // Without a rhythm table the same codes are passed over.
  testing::HandMadeSong melodic = testing::RhythmSong();
  melodic.rhythm.reset();
  const std::string plain = PlayToRegisterLog(melodic.Input());
  EXPECT_EQ(StepLines(plain, 1, 7), (Lines{"1 B0 00", "1 A0 59", "1 B0 31",
                                           "4 B1 00", "4 A1 83", "4 B1 31"}));
}

// A write as what it does to the sound: a key-off of B0h+v (its F-number
// is the voice's last, whatever it was), the drums whose BDh bits rise,
// or the register and its value.
std::string WhatWriteDoes(const std::string& line, int& rhythm) {
  const int reg = std::stoi(line.substr(line.find(' ') + 1, 2), nullptr, 16);
  const int value = std::stoi(line.substr(line.size() - 2), nullptr, 16);
  if (reg == kRhythmRegister) {
    const int rising = value & ~rhythm;
    rhythm = value;
    return "BD rises " + std::to_string(rising);
  }
  if ((reg & 0xF0) == kKeyBlockBase && (value & kKeyOn) == 0) {
    std::string key_off = line.substr(line.find(' ') + 1, 2);
    return key_off.append(" off");
  }
  return line.substr(line.find(' ') + 1);
}

// The writes of the log's steps `first` to `last`, as they sound, each
// with its step counted from `first`.
Lines PassWrites(const std::string& log, int64_t first, int64_t last,
                 size_t skipped) {
  Lines writes;
  int rhythm = 0;
  for (const std::string& line : SplitLines(log)) {
    const int64_t step = std::stoll(line, nullptr, 16);
    const std::string does = WhatWriteDoes(line, rhythm);
    if (step < first || step > last) continue;
    if (skipped > 0) {
      --skipped;
      continue;
    }
    writes.push_back(std::to_string(step - first) + " " + does);
  }
  return writes;
}

TEST(ReferencePlayerTest, RepeatPlaysOnFromTheRestartsInTheStepThatEnds) {
  // LoopSong: five steps, a loop point at step 2. Call 6 keys every voice
  // off and plays on from the restarts: block 0's note of step 2 again
  // (its load and its volume), block 1 waits, block 3 is done at once.
  const testing::HandMadeSong song = testing::LoopSong();
  const PlayerInput input = song.Input();
  EXPECT_EQ(SongSteps(input), 5);
  EXPECT_EQ(LoopSteps(input), 3);
  EXPECT_EQ(PlayedSteps(input, 2), 11);
  const std::string log = PlayToRegisterLog(input, 2);
  const Lines restart = StepLines(log, 6, 6);
  EXPECT_EQ(restart,
            (Lines{"6 B0 12", "6 B1 11", "6 B2 0E", "6 B3 00", "6 B4 00",
                   "6 B5 00", "6 B6 00", "6 B7 00", "6 B8 00",
                   // block 0: voice 1 loads program 1, note 64, volume FEh
                   "6 B1 11", "6 21 01", "6 24 01", "6 41 12", "6 44 00",
                   "6 61 F3", "6 64 F5", "6 81 34", "6 84 27", "6 E1 00",
                   "6 E4 00", "6 C1 04", "6 A1 B3", "6 44 00", "6 B1 31",
                   // block 1: voice 2 loads program 2, note 55
                   "6 B2 0E", "6 22 07", "6 25 01", "6 42 17", "6 45 05",
                   "6 62 F6", "6 65 F4", "6 82 55", "6 85 24", "6 E2 01",
                   "6 E5 00", "6 C2 02", "6 A2 05", "6 B2 2E"}));
  // Two loops: eleven steps, the end in call 12.
  EXPECT_EQ(StepLines(log, 12, 12).size(), 3u * 9);
  EXPECT_TRUE(StepLines(log, 13, 99).empty());

  // Without a loop point the restart is the start: after the key-offs the
  // instruments go into voices 0 to 2 again, then step 0 plays as it did.
  testing::HandMadeSong whole = song;
  whole.loop_step.reset();
  whole.restart = {};
  const std::string again = PlayToRegisterLog(whole.Input(), 1);
  const Lines seam = StepLines(again, 6, 6);
  ASSERT_GT(seam.size(), 9u + 3 * 11);
  EXPECT_EQ(seam[9], "6 20 21") << "instrument 0 into voice 0";
  EXPECT_EQ(seam[9 + 32], "6 C2 02") << "instrument 2 into voice 2";
  EXPECT_EQ(PassWrites(again, 6, 6, 9 + 3 * 11), PassWrites(again, 1, 1, 0));
}

TEST(ReferencePlayerTest, RepeatEndsASongWhoseLoopHasNoSteps) {
  const testing::HandMadeSong song = testing::EmptyLoopSong();
  const PlayerInput input = song.Input();
  EXPECT_EQ(PlayedSteps(input, 5), 3);
  const std::string log = PlayToRegisterLog(input, 5);
  // Call 4 keys the voices off for the repeat, finds every block done
  // again and ends the song there.
  const Lines last = StepLines(log, 4, 99);
  ASSERT_EQ(last.size(), 9u + 3 * 9);
  EXPECT_EQ(last.front(), "4 B0 11");
}

// Which voice register `reg` belongs to, or -1 for BDh and the others.
int VoiceOfRegister(int reg) {
  const int base = reg & 0xF0;
  if (base == kFrequencyLowBase || base == kKeyBlockBase ||
      base == kFeedbackBase) {
    return (reg & 0x0F) < kVoiceCount ? reg & 0x0F : -1;
  }
  if (reg < kCharacterBase || (reg >= 0xA0 && reg < kWaveformBase)) return -1;
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    const int op = reg & 0x1F;
    if (op == kModulatorOffset[voice] || op == kCarrierOffset[voice]) {
      return voice;
    }
  }
  return -1;
}

TEST(ReferencePlayerTest, VoicesOutsideTheListingsGetNoWriteAfterStartUp) {
  struct Case {
    const char* what;
    testing::HandMadeSong song;
    uint16_t written;  // the voices written after start-up
  };
  for (const Case& c : {
           Case{"the voices 1 to 8", testing::VoicesSong(), 0x1FE},
           // The drums' voices are the listing's too: its hits set their
           // pitches, and the end silences them.
           Case{"the voices 0 to 5 and drums", testing::RhythmLoopSong(),
                0x1FF},
       }) {
    SCOPED_TRACE(c.what);
    uint16_t written = 0;
    for (const std::string& line :
         SplitLines(PlayToRegisterLog(c.song.Input(), 2))) {
      if (line.starts_with("0 ")) continue;
      const int voice = VoiceOfRegister(
          std::stoi(line.substr(line.find(' ') + 1, 2), nullptr, 16));
      if (voice >= 0) written |= static_cast<uint16_t>(1 << voice);
    }
    EXPECT_EQ(written, c.written);
  }
  // A restart keys off only voices 1 to 8.
  const Lines seam =
      StepLines(PlayToRegisterLog(testing::VoicesSong().Input(), 1), 5, 5);
  ASSERT_GE(seam.size(), 8u);
  EXPECT_EQ(seam[0], "5 B1 11");
  EXPECT_EQ(seam[7], "5 B8 00");
}

TEST(ReferencePlayerTest, EveryPassFromTheLoopStepWritesAsTheFirstDid) {
  std::vector<testing::ExtendedCase> cases = {
      {"a loop point", testing::LoopSong()},
      {"drums, a loop point and the voices 0 to 5", testing::RhythmLoopSong()}};
  for (const testing::ConvertedCase& c : testing::ConvertedExtensionCases()) {
    // The nine-voice song's first notes after its loop point play programs
    // without a record, which load again the records their voices sound.
    if (c.loop_step) {
      cases.push_back({c.what, testing::ConvertedSong(c, ListingStyle())});
    }
  }
  ASSERT_EQ(cases.size(), 6u);
  for (const testing::ExtendedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PlayerInput input = c.song.Input();
    const int64_t steps = SongSteps(input);
    const int64_t loop = *input.loop_step;
    ASSERT_EQ(LoopSteps(input), steps - loop);
    const std::string log = PlayToRegisterLog(input, 2);
    // Pass 1 from the loop step is log steps loop + 1 to steps; pass 2
    // begins in the call after them with the restart's key-offs, one for
    // each melodic voice.
    const size_t key_offs = std::popcount(static_cast<unsigned>(
        input.rhythm ? input.voices & 0x3F : input.voices));
    const Lines first = PassWrites(log, loop + 1, steps, 0);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(input.rhythm.has_value(),
              std::any_of(first.begin(), first.end(),
                          [](const std::string& write) {
                            return write.find("BD rises") !=
                                       std::string::npos &&
                                   !write.ends_with(" 0");
                          }))
        << "drums hit after the loop step";
    for (int64_t pass = 1; pass <= 2; ++pass) {
      const int64_t start = steps + 1 + (pass - 1) * (steps - loop);
      EXPECT_EQ(PassWrites(log, start, start + steps - loop - 1, key_offs),
                first)
          << "pass " << pass + 1;
    }
  }
}

}  // namespace
}  // namespace cmf2inc
