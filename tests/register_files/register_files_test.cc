// The register files read back by players that are not ours: AdPlug's DRO,
// IMF and VGM players (Debian's libadplug) through a Copl that records
// every write with its time, and a VGM reader of this test's own that
// holds the file to the format's published layout. Each write must come in
// the register log's order, at its step's time.

#include <adplug/adplug.h>
#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/players.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "register_files/dro_file.h"
#include "register_files/imf_file.h"
#include "register_files/recorded_writes.h"
#include "register_files/vgm_file.h"
#include "score/register_log.h"
#include "score/song_length.h"
#include "support/fixtures.h"
#include "support/midi_fixtures.h"
#include "support/run_program.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::ReadWholeFile;
using testing::TemporaryFolder;

// One write of the register log, or of a file played back.
struct TimedWrite {
  int64_t step = 0;  // the log's
  int reg = 0;
  int value = 0;
  int64_t time = 0;  // a file's, in its units
};

std::vector<TimedWrite> ParseLog(const std::string& log) {
  std::vector<TimedWrite> writes;
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find('\n', at);
    TimedWrite write;
    long long step = 0;
    EXPECT_EQ(std::sscanf(log.c_str() + at, "%llx %x %x", &step, &write.reg,
                          &write.value),
              3);
    write.step = step;
    writes.push_back(write);
    at = end + 1;
  }
  return writes;
}

// A song as the preview plays it: its listing read back, its register log
// and its writes recorded, at its clock.
struct PlayedSong {
  std::string name;
  int ticks_per_second = 0;
  std::string title;
  std::vector<TimedWrite> log;
  RecordedWrites recorded;
  RegisterFileSong file() const {
    return {.writes = recorded,
            .ticks_per_second = ticks_per_second,
            .title = title};
  }
  // When the log's step `step` begins, in seconds.
  double StepSeconds(int64_t step) const {
    return step <= 1 ? 0.0
                     : static_cast<double>(step - 1) * kTicksPerStep /
                           ticks_per_second;
  }
};

std::unique_ptr<PlayedSong> Play(const std::string& name,
                                 const testing::Converted& converted,
                                 int ticks_per_second,
                                 const std::string& title = "") {
  auto song = std::make_unique<PlayedSong>();
  song->name = name;
  song->ticks_per_second = ticks_per_second;
  song->title = title;
  EXPECT_EQ(converted.result.outcome, ConversionResult::kCompleted) << name;
  const ListingReading reading = ReadListing(converted.listing);
  const PlayerInput input = PlayerInputOf(reading.listing);
  RegisterLog log;
  RegisterFanOut both({&log, &song->recorded});
  ReferencePlayer player(input, both);
  player.Start();
  while (!player.Step()) {
  }
  song->log = ParseLog(log.text());
  return song;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<uint8_t> GeneratedSong(const std::vector<std::string>& arguments) {
  TemporaryFolder folder;
  std::vector<std::string> with_out = arguments;
  with_out.push_back(folder.PathOf("song"));
  const testing::RunResult run = testing::RunProgram(CMF2INC_SONGGEN, with_out);
  EXPECT_EQ(run.status, 0) << run.err;
  return Bytes(ReadWholeFile(folder.PathOf("song")));
}

std::unique_ptr<PlayedSong> CmfSong(const std::string& name,
                                    const std::vector<uint8_t>& bytes,
                                    int clock, const std::string& title = "") {
  return Play(name, testing::ConvertBytes(bytes), clock, title);
}

// A titled song with a long rest (100 s between its notes) at an uneven
// clock (7 ticks a second: a step is 857.142... ms), for the delays that
// do not fit one code and the rounding from the start.
std::vector<uint8_t> LongRestSong() {
  CmfSongWriter song;
  song.TicksPerSecond(7)
      .Instrument({0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F, 0, 0, 0})
      .Title("Long Rest");
  for (int i = 0; i < 5; ++i) {
    song.NoteOn(i == 0 ? 0 : 700, 0, 60 + i).NoteOn(1, 1, 64 + i);
    song.NoteOff(13, 0, 60 + i).NoteOff(0, 1, 64 + i);
  }
  song.EndOfTrack(5);
  return song.Bytes();
}

// Every song once: the demo, generated songs (one at a clock of its own, as
// --ticks-per-second plays it), a MIDI song with Debian's freedoom bank,
// the titled long rest.
const std::vector<std::unique_ptr<PlayedSong>>& Songs() {
  static const auto* songs = [] {
    auto* made = new std::vector<std::unique_ptr<PlayedSong>>;
    made->push_back(
        CmfSong("demo",
                Bytes(ReadWholeFile(std::string(CMF2INC_SOURCE_DIR) +
                                    "/examples/demo.cmf")),
                96));
    made->push_back(CmfSong("losses", GeneratedSong({"losses"}), 96));
    made->push_back(
        CmfSong("chords-4 at 111", GeneratedSong({"chords", "4"}), 111));
    made->push_back(CmfSong("steps-900", GeneratedSong({"steps", "900"}), 96));
    made->push_back(CmfSong("long-rest", LongRestSong(), 7, "Long Rest"));
    const Bank bank =
        testing::BankOf(testing::WadLump(testing::kFreedoomWad, "GENMIDI"));
    const testing::ConvertedMidi midi =
        testing::ConvertMidi(GeneratedSong({"midi", "1"}), bank);
    made->push_back(Play("midi-1", midi.converted, midi.song.ticks_per_second));
    return made;
  }();
  return *songs;
}

// A Copl that keeps every write with the time its player has come to.
class RecordingOpl : public Copl {
 public:
  void write(int reg, int val) override {
    EXPECT_EQ(currChip, 0) << "a write to a second chip";
    writes.push_back({.reg = reg, .value = val, .time = now});
  }
  void init() override {}

  int64_t now = 0;
  std::vector<TimedWrite> writes;
};

struct PlayedBack {
  std::string type;
  std::string title;
  std::vector<TimedWrite> writes;  // the times in units of the format
};

// Plays the file as AdPlug's own program would: the player AdPlug picks for
// it, its updates each after the last one's refresh period.
PlayedBack PlayWithAdPlug(const std::string& path, int64_t units_per_second) {
  RecordingOpl opl;
  PlayedBack played;
  std::unique_ptr<CPlayer> player(CAdPlug::factory(path, &opl));
  if (player == nullptr) {
    ADD_FAILURE() << "AdPlug does not play " << path;
    return played;
  }
  played.type = player->gettype();
  played.title = player->gettitle();
  opl.writes.clear();  // the loader's own (IMF's sets 01h to 20h)
  for (int updates = 0; updates < 10'000'000; ++updates) {
    const bool more = player->update();
    if (!more) break;
    opl.now += std::llround(units_per_second / player->getrefresh());
  }
  played.writes = std::move(opl.writes);
  return played;
}

std::string Save(const TemporaryFolder& folder, const std::string& name,
                 const StringSink& file) {
  const std::string path = folder.PathOf(name);
  EXPECT_TRUE(WriteFileBytes(path, Bytes(file.text)));
  return path;
}

// Every write of `expected` in `played`, in order, each within `tolerance`
// seconds of its step's time; returns the largest error in seconds.
double CompareWrites(const PlayedSong& song,
                     const std::vector<TimedWrite>& expected,
                     const std::vector<TimedWrite>& played,
                     int64_t units_per_second, double tolerance) {
  EXPECT_EQ(played.size(), expected.size()) << song.name;
  double largest = 0;
  const size_t n = std::min(played.size(), expected.size());
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(song.name + ", write " + std::to_string(i));
    if (played[i].reg != expected[i].reg ||
        played[i].value != expected[i].value) {
      ADD_FAILURE() << "register " << played[i].reg << " = " << played[i].value
                    << ", not " << expected[i].reg << " = "
                    << expected[i].value;
      break;
    }
    const double error =
        std::abs(static_cast<double>(played[i].time) / units_per_second -
                 song.StepSeconds(expected[i].step));
    EXPECT_LE(error, tolerance) << "log step " << expected[i].step;
    largest = std::max(largest, error);
  }
  return largest;
}

std::vector<TimedWrite> Without(std::vector<TimedWrite> writes,
                                const std::function<bool(int)>& left_out) {
  std::erase_if(writes,
                [&](const TimedWrite& write) { return left_out(write.reg); });
  return writes;
}

TEST(DroFile, AdPlugPlaysEveryChipWriteWithinAMillisecondOfItsStep) {
  TemporaryFolder folder;
  double largest = 0;
  for (const auto& song : Songs()) {
    StringSink file;
    ASSERT_TRUE(WriteDroFile(song->file(), file).ok());
    const PlayedBack played =
        PlayWithAdPlug(Save(folder, song->name + ".dro", file), 1000);
    EXPECT_EQ(played.type, "DOSBox Raw OPL v2.0");
    // Only the reset writes registers the chip does not have.
    const std::vector<TimedWrite> expected =
        Without(song->log, [](int reg) { return !IsChipRegister(reg); });
    EXPECT_EQ(song->log.size() - expected.size(), 0xF5 - 123u) << song->name;
    largest = std::max(largest, CompareWrites(*song, expected, played.writes,
                                              1000, 0.0005 + 1e-9));
  }
  std::printf("DRO: largest time error %.4f ms\n", largest * 1000);
}

TEST(DroFile, HeaderGivesPairsLengthAndAnAscendingCodemapWithTheDelaysAfter) {
  const PlayedSong& song = *Songs()[0];
  StringSink file;
  ASSERT_TRUE(WriteDroFile(song.file(), file).ok());
  const std::string& b = file.text;
  auto u8 = [&](size_t at) { return static_cast<uint8_t>(b[at]); };
  auto u32 = [&](size_t at) {
    return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 |
           static_cast<uint32_t>(u8(at + 3)) << 24;
  };
  EXPECT_EQ(b.substr(0, 12), std::string("DBRAWOPL\x02\0\0\0", 12));
  const size_t codemap_length = u8(25);
  EXPECT_EQ(codemap_length, 123u);        // the demo writes every chip register
  EXPECT_EQ(u8(23), codemap_length);      // short delay
  EXPECT_EQ(u8(24), codemap_length + 1);  // long delay
  EXPECT_EQ(u8(20), 0);                   // OPL2
  for (size_t i = 1; i < codemap_length; ++i) {
    EXPECT_LT(u8(26 + i - 1), u8(26 + i));
  }
  EXPECT_EQ(26 + codemap_length + 2 * u32(12), b.size());
  const int64_t end_step = song.log.back().step;
  EXPECT_EQ(u32(16), LogStepStart(end_step, 1000, song.ticks_per_second));
}

TEST(ImfFile, AdPlugPlaysEveryWriteWithinATickOfItsStepAtEitherRate) {
  TemporaryFolder folder;
  // AdPlug takes a .imf file's timer to be 560 Hz and a .wlf file's 700 Hz.
  for (const auto& [rate, extension] :
       {std::pair{560, ".imf"}, std::pair{700, ".wlf"}}) {
    double largest = 0;
    for (const auto& song : Songs()) {
      StringSink file;
      ASSERT_TRUE(WriteImfFile(song->file(), rate, file).ok()) << song->name;
      const PlayedBack played =
          PlayWithAdPlug(Save(folder, song->name + extension, file), rate);
      EXPECT_EQ(played.type, "IMF File Format");
      EXPECT_EQ(played.title, song->title);
      // Register 00h carries the rest of a delay too long for one record.
      EXPECT_TRUE(std::none_of(song->log.begin(), song->log.end(),
                               [](const TimedWrite& w) { return w.reg == 0; }));
      const std::vector<TimedWrite> writes =
          Without(played.writes, [](int reg) { return reg == 0; });
      largest = std::max(largest, CompareWrites(*song, song->log, writes, rate,
                                                0.5 / rate + 1e-9));
    }
    std::printf("IMF at %d Hz: largest time error %.4f ms (%.3f ticks)\n", rate,
                largest * 1000, largest * rate);
  }
}

TEST(ImfFile, ASongOfMoreRecordsThanTheLengthHoldsIsRefused) {
  const auto song = CmfSong("steps-6000", GeneratedSong({"steps", "6000"}), 96);
  ASSERT_GT(song->recorded.write_count(), kMostImfRecords);
  StringSink file;
  const Status written = WriteImfFile(song->file(), kDefaultImfRate, file);
  EXPECT_EQ(written.exit_status(), kExitCannotCreate);
  EXPECT_NE(written.reason().find("more than the 16,383 that an IMF file's "
                                  "16-bit length holds"),
            std::string::npos)
      << written.reason();
  EXPECT_TRUE(file.text.empty());
}

// The VGM file as its published layout describes it, read by this test.
struct VgmReading {
  std::vector<std::string> problems;
  uint32_t samples = 0;  // the header's count
  std::vector<TimedWrite> writes;
  int64_t end_time = -1;              // where 66h stands
  std::vector<std::u16string> texts;  // the GD3 tag's
};

VgmReading ReadVgm(const std::string& b) {
  VgmReading vgm;
  auto fail = [&](const std::string& problem) {
    vgm.problems.push_back(problem);
    return vgm;
  };
  auto u8 = [&](size_t at) { return static_cast<uint8_t>(b.at(at)); };
  auto u16 = [&](size_t at) { return u8(at) | u8(at + 1) << 8; };
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2))
                                                << 16;
  };
  if (b.size() < 0x80 || b.substr(0, 4) != "Vgm ") return fail("no header");
  if (u32(0x04) + 4 != b.size()) return fail("the end offset is wrong");
  if (u32(0x08) != 0x151) return fail("not version 1.51");
  if (u32(0x50) != 3579545) return fail("not the YM3812's clock");
  for (const size_t clock : {0x0C, 0x10, 0x2C, 0x30, 0x5C, 0x54, 0x58}) {
    if (u32(clock) != 0) return fail("another chip's clock is set");
  }
  if (u32(0x1C) != 0 || u32(0x20) != 0) return fail("it loops");
  vgm.samples = u32(0x18);
  const size_t data = 0x34 + u32(0x34);
  const size_t gd3 = 0x14 + u32(0x14);
  if (data != 0x80 || gd3 <= data || gd3 > b.size()) return fail("offsets");
  int64_t now = 0;
  for (size_t at = data; at < gd3;) {
    const uint8_t command = u8(at);
    if (command == 0x5A) {
      vgm.writes.push_back(
          {.reg = u8(at + 1), .value = u8(at + 2), .time = now});
      at += 3;
    } else if (command == 0x61) {
      now += u16(at + 1);
      at += 3;
    } else if (command == 0x62 || command == 0x63) {
      now += command == 0x62 ? 735 : 882;
      at += 1;
    } else if ((command & 0xF0) == 0x70) {
      now += (command & 0x0F) + 1;
      at += 1;
    } else if (command == 0x66) {
      vgm.end_time = now;
      if (at + 1 != gd3) return fail("bytes between the end and the tag");
      break;
    } else {
      return fail("unknown command " + std::to_string(command));
    }
  }
  if (vgm.end_time < 0) return fail("no end");
  if (b.substr(gd3, 4) != "Gd3 " || u32(gd3 + 4) != 0x100) return fail("GD3");
  if (gd3 + 12 + u32(gd3 + 8) != b.size()) return fail("the GD3 length");
  std::u16string text;
  for (size_t at = gd3 + 12; at + 1 < b.size(); at += 2) {
    const char16_t c = static_cast<char16_t>(u16(at));
    if (c == 0) {
      vgm.texts.push_back(text);
      text.clear();
    } else {
      text += c;
    }
  }
  if (vgm.texts.size() != 11) return fail("not 11 GD3 texts");
  return vgm;
}

TEST(VgmFile, ItsLayoutHoldsEveryWriteWithinAMillisecondOfItsStep) {
  double largest = 0;
  for (const auto& song : Songs()) {
    StringSink file;
    ASSERT_TRUE(WriteVgmFile(song->file(), file).ok());
    const VgmReading vgm = ReadVgm(file.text);
    ASSERT_TRUE(vgm.problems.empty()) << song->name << ": " << vgm.problems[0];
    largest = std::max(largest, CompareWrites(*song, song->log, vgm.writes,
                                              44100, 0.5 / 44100 + 1e-9));
    const int64_t end =
        LogStepStart(song->log.back().step, 44100, song->ticks_per_second);
    EXPECT_EQ(vgm.samples, end);
    EXPECT_EQ(vgm.end_time, end);
    EXPECT_EQ(vgm.texts[0],
              std::u16string(song->title.begin(), song->title.end()));
  }
  std::printf("VGM: largest time error %.4f ms\n", largest * 1000);
}

TEST(VgmFile, AdPlugPlaysEveryWriteAndTheTitle) {
  TemporaryFolder folder;
  for (const auto& song : Songs()) {
    StringSink file;
    ASSERT_TRUE(WriteVgmFile(song->file(), file).ok());
    const PlayedBack played =
        PlayWithAdPlug(Save(folder, song->name + ".vgm", file), 44100);
    EXPECT_EQ(played.type, "Video Game Music 1.51 (OPL2)");
    EXPECT_EQ(played.title, song->title);
    CompareWrites(*song, song->log, played.writes, 44100, 0.5 / 44100 + 1e-9);
  }
}

TEST(VgmFile, WaitsTakeTheShortestCodes) {
  // Steps of 1, 16, 735, 882 and 70,000 samples apart: a step is 6 ticks,
  // so a clock of 44,100 * 6 / n ticks a second puts steps n samples apart.
  struct Case {
    int ticks_per_second;
    std::string waits;  // the wait between the first two steps
  };
  for (const Case& c : {Case{264600, "\x70"}, Case{16537, "\x7F"},
                        Case{360, "\x62"}, Case{300, "\x63"}}) {
    RecordedWrites writes;
    writes.BeginStep(0);
    writes.Write(0x01, 0x20);
    writes.BeginStep(2);  // song step 1
    writes.Write(0xB0, 0x00);
    StringSink file;
    const RegisterFileSong song = {
        .writes = writes, .ticks_per_second = c.ticks_per_second, .title = {}};
    ASSERT_TRUE(WriteVgmFile(song, file).ok());
    EXPECT_EQ(file.text.substr(0x80 + 3, c.waits.size()), c.waits)
        << c.ticks_per_second;
  }
}

}  // namespace
}  // namespace cmf2inc
