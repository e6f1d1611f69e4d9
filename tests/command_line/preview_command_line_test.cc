// The real cmf2inc-preview binary, run as a user runs it: the WAV read back
// through libsndfile, the register log, and what a failed run leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "register_files/dro_file.h"
#include "register_files/imf_file.h"
#include "register_files/recorded_writes.h"
#include "register_files/vgm_file.h"
#include "score/register_log.h"
#include "support/fixtures.h"
#include "support/player_songs.h"
#include "support/program_fixture.h"
#include "support/temporary_kinds.h"
#include "tools/bank_writer.h"
#include "tools/cmf_song_writer.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using testing::CommitCall;
using testing::ConvertBytes;
using testing::DemoSong;
using testing::RunOptions;
using testing::RunResult;

const std::string kPreview = CMF2INC_PREVIEW_BINARY;
const std::string kOldWav = "not a sound";

struct Sound {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};

Sound ReadSound(const std::string& path) {
  Sound sound;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return sound;
  sound.rate = info.samplerate;
  sound.channels = info.channels;
  sound.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_read_short(file, sound.samples.data(),
                static_cast<sf_count_t>(sound.samples.size()));
  sf_close(file);
  return sound;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class PreviewTest : public testing::ProgramFixture {
 protected:
  RunResult Preview(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.working_directory = folder_.path();
    return RunProgram(kPreview, arguments, options);
  }
};

TEST_F(PreviewTest, DemoSongBecomesASoundOfItsLength) {
  for (int rate : {44100, 22050}) {
    SCOPED_TRACE(rate);
    const RunResult run =
        Preview({"SONG.CMF", "OUT.WAV", "--rate=" + std::to_string(rate)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const Sound sound = ReadSound(Path("OUT.WAV"));
    EXPECT_EQ(sound.rate, rate);
    EXPECT_EQ(sound.channels, 1);
    // The demo's 131 steps at 96 ticks per second end at sample
    // 131 * 6 * rate / 96, rounded; the tail after them ends 128 samples
    // (the reach of the rate conversion's filter) after its first 10 ms in
    // which every sample is within 32 of 0.
    const size_t body = rate == 44100 ? 361069 : 180534;
    const size_t silence = static_cast<size_t>(rate / 100);
    ASSERT_GT(sound.samples.size(), body);
    size_t quiet = 0, end = 0;
    for (size_t i = body; i < sound.samples.size() && end == 0; ++i) {
      quiet = std::abs(int{sound.samples[i]}) <= 32 ? quiet + 1 : 0;
      if (quiet == silence) end = i + 1;
    }
    EXPECT_EQ(sound.samples.size(), end + 128);
    EXPECT_LE(sound.samples.size(), body + 3 * rate);
    int loudest = 0;
    for (size_t i = 0; i < body; ++i) {
      loudest = std::max(loudest, std::abs(int{sound.samples[i]}));
    }
    EXPECT_GT(loudest, 1000);
    EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "OUT.WAV"}));
  }
  // -v tells what the listing plays, as cmf2inc -v does.
  const RunResult told = Preview({"-v", "SONG.CMF", "OUT.WAV"});
  EXPECT_EQ(told.status, 0);
  EXPECT_EQ(told.err,
            "cmf2inc-preview: SONG.CMF: the listing plays 44 of 44 notes "
            "(100 %)\n");
  // --bank for a CMF song, without --fit, gives it nothing: said as
  // cmf2inc says it.
  const RunResult banked = Preview({"SONG.CMF", "OUT.WAV", "--bank=NONE"});
  EXPECT_EQ(banked.status, 0);
  EXPECT_EQ(banked.err,
            "cmf2inc-preview: SONG.CMF: note: --bank is not used: a CMF song "
            "plays its own records (with --fit, the bank gives the programs it "
            "has no record for)\n");
}

// A MIDI song plays at its tempo with its bank instrument: eight notes, a
// quarter apart at 120 and then 240 beats a minute, on a sine whose voice
// plays an octave below the MIDI note.
TEST_F(PreviewTest, MidiSongPlaysAtItsTempoWithTheBanksInstrument) {
  BankWriter bank;
  bank[0].first.registers = {0x21, 0xF0, 0x0F, 0, 0, 0x3F, 0,
                             0x21, 0xF0, 0x0F, 0, 0, 0,    0};
  bank[0].first.base_note_offset = -12;
  const std::vector<uint8_t> lump = bank.Lump();
  Put("BANK.OP2", Text(lump));
  MidiSongWriter song(1, 96);
  song.Track().Tempo(4 * 96, 250000).EndOfTrack(0).Track();
  // At full volume and velocity the instrument plays at its own level.
  song.Controller(0, 0, 7, 127);
  for (int i = 0; i < 8; ++i) {
    song.NoteOn(i == 0 ? 0 : 72, 0, 81, 127).NoteOff(24, 0, 81);
  }
  song.EndOfTrack(96);
  Put("SONG.MID", Text(song.Bytes()));

  const RunResult run = Preview(
      {"SONG.MID", "OUT.WAV", "--bank=BANK.OP2", "--releases", "--rate=8000"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const Sound sound = ReadSound(Path("OUT.WAV"));
  ASSERT_EQ(sound.rate, 8000);
  // Onsets: the first 10 ms window loud after a quiet one.
  constexpr int kWindow = 80;
  std::vector<double> onsets;
  bool quiet = true;
  for (size_t at = 0; at + kWindow <= sound.samples.size(); at += kWindow) {
    int peak = 0;
    for (size_t i = at; i < at + kWindow; ++i) {
      peak = std::max(peak, std::abs(int{sound.samples[i]}));
    }
    if (quiet && peak > 2000) onsets.push_back(at / 8000.0);
    quiet = peak < 200;
  }
  const double expected[] = {0, 0.5, 1, 1.5, 2, 2.25, 2.5, 2.75};
  ASSERT_EQ(onsets.size(), std::size(expected));
  for (size_t i = 0; i < onsets.size(); ++i) {
    // A step is 6 / 140 s; the window adds 10 ms.
    EXPECT_NEAR(onsets[i], expected[i], 0.035) << i;
  }
  // A (note 81) an octave down: 440 Hz, by its zero crossings over 0.1 s.
  int crossings = 0;
  for (size_t i = 201; i < 1001; ++i) {
    crossings += (sound.samples[i - 1] < 0) != (sound.samples[i] < 0);
  }
  EXPECT_NEAR(crossings / 2 / 0.1, 440, 20);
}

TEST_F(PreviewTest, RegisterLogIsTheReferencePlayers) {
  const RunResult run = Preview({"--registers=SONG.LOG", "SONG.CMF"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string song = DemoSong();
  const ListingReading reading = ReadListing(
      ConvertBytes(std::vector<uint8_t>(song.begin(), song.end())).listing);
  EXPECT_EQ(Read("SONG.LOG"),
            PlayToRegisterLog(PlayerInputOf(reading.listing)));
  EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "SONG.LOG"}));
}

// The listings of --rhythm, --loop and --voices, repeated with --loops:
// the log is the reference player's; with --voices=1-8 voice 0 gets no
// write after start-up, through the loops and the end.
TEST_F(PreviewTest, ExtensionsAndLoopsPlayAsTheReferencePlayer) {
  Put("DRUMS.CMF", Text(testing::RhythmModeSong()));
  struct Case {
    std::string song;
    std::vector<std::string> options;
    bool fitted;  // --rhythm fits the song: the listing keeps its releases
  };
  for (const Case& c : {
           Case{"SONG.CMF", {"--voices=1-8"}, false},
           Case{"SONG.CMF", {"--voices=1-8", "--loop=step:40"}, false},
           Case{"DRUMS.CMF",
                {"--rhythm", "--loop=step:12", "--voices=1-5"},
                true},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(),
                     {"--loops=2", "--registers=OUT.LOG", c.song});
    const RunResult run = Preview(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // The listing cmf2inc makes with the same options.
    std::vector<std::string> convert = c.options;
    convert.insert(convert.end(), {c.song, "OUT.INC"});
    RunOptions options;
    options.working_directory = folder_.path();
    ASSERT_EQ(RunProgram(CMF2INC_BINARY, convert, options).status, 0);
    ListingStyle style;
    style.releases = c.fitted;
    const ListingReading reading = ReadListing(Read("OUT.INC"), style);
    ASSERT_EQ(reading.problems, std::vector<std::string>{});
    const std::string log = Read("OUT.LOG");
    EXPECT_EQ(log, PlayToRegisterLog(PlayerInputOf(reading.listing), 2));
    // Voice 0: A0h, B0h, C0h and its operators 00h and 03h.
    int voice_zero = 0;
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
      const size_t blank = log.find(' ', at);
      if (log.compare(at, 2, "0 ") == 0) continue;
      const int reg = std::stoi(log.substr(blank + 1, 2), nullptr, 16);
      const int op = reg & 0x1F;
      voice_zero += reg == 0xA0 || reg == 0xB0 || reg == 0xC0 ||
                    (reg >= 0x20 && reg < 0xA0 && (op == 0x00 || op == 0x03)) ||
                    (reg >= 0xE0 && (op == 0x00 || op == 0x03));
    }
    EXPECT_EQ(voice_zero, 0) << "writes to voice 0 after start-up";
  }
}

// Notes at steps 0 and 4 of an 8-step song, each ending 2 steps later:
// played with --loops=2, the whole song or from a loop point at step 4,
// the sound's notes begin every 4 steps, the seams without a gap or an
// extra step, and the log and the report have the loops too.
TEST_F(PreviewTest, LoopsPlayTheSongAgainWithoutAGapInEveryOutput) {
  const std::vector<uint8_t> bytes =
      CmfSongWriter()
          .Instrument({0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F, 0, 0, 0})
          .NoteOn(0, 0, 69)
          .NoteOff(12, 0, 69)
          .NoteOn(12, 0, 72)
          .NoteOff(12, 0, 72)
          .EndOfTrack(12)
          .Bytes();
  Put("BEAT.CMF", Text(bytes));
  struct Case {
    std::vector<std::string> loop;  // --loop
    std::vector<size_t> onsets;     // in steps
    std::string sound;              // the report's Sound line
    std::string data;               // and its data
  };
  for (const Case& c : {
           Case{{},
                {0, 4, 8, 12, 16, 20},
                "the song, then the whole song 2 more times (--loops)",
                "\"loops\":2,\"loopStart\":0"},
           // From step 4: the second note again, twice.
           Case{{"--loop=step:4"},
                {0, 4, 8, 12},
                "the song, then its loop from step 4, 2 more times (--loops)",
                "\"loops\":2,\"loopStart\":4"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.loop));
    std::vector<std::string> arguments = {
        "BEAT.CMF",         "OUT.WAV",     "--releases",
        "--loops=2",        "--rate=8000", "--registers=OUT.LOG",
        "--report=OUT.HTML"};
    arguments.insert(arguments.end(), c.loop.begin(), c.loop.end());
    const RunResult run = Preview(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ListingStyle style;
    style.releases = true;
    ConversionOptions options;
    if (!c.loop.empty()) {
      options.loop = LoopPoint{.unit = LoopPoint::kStep, .count = 4};
    }
    const ListingReading reading = ReadListing(
        ConvertBytes(bytes, "BEAT.CMF", style, options).listing, style);
    EXPECT_EQ(Read("OUT.LOG"),
              PlayToRegisterLog(PlayerInputOf(reading.listing), 2));

    // Onsets: the first 10 ms window loud after a quiet one; a step is
    // 62.5 ms, 500 samples.
    const Sound sound = ReadSound(Path("OUT.WAV"));
    constexpr int kWindow = 80;
    std::vector<size_t> onsets;
    bool quiet = true;
    for (size_t at = 0; at + kWindow <= sound.samples.size(); at += kWindow) {
      int peak = 0;
      for (size_t i = at; i < at + kWindow; ++i) {
        peak = std::max(peak, std::abs(int{sound.samples[i]}));
      }
      if (quiet && peak > 2000) onsets.push_back(at / 500);
      quiet = peak < 200;
    }
    EXPECT_EQ(onsets, c.onsets);
    EXPECT_LT(sound.samples.size(), (c.onsets.back() + 4) * 500 + 8000);

    const std::string page = Read("OUT.HTML");
    EXPECT_NE(page.find(c.sound), std::string::npos);
    EXPECT_NE(page.find(c.data), std::string::npos);
    EXPECT_EQ(page.find("<dt>Loop</dt>") != std::string::npos, !c.loop.empty());
  }
}

// The register files are the library's of the reference player's writes,
// at the clock played, with the song's title (AdPlug reads them back in
// tests/register_files/).
TEST_F(PreviewTest,
       RegisterFilesAreThePlayersWritesAtTheClockPlayedWithTheTitle) {
  const std::vector<uint8_t> bytes =
      CmfSongWriter()
          .Instrument({0x21, 0x21, 0x3F, 0, 0xF0, 0xF0, 0x0F, 0x0F, 0, 0, 0})
          .Title("Bit Dance")
          .NoteOn(0, 0, 60)
          .NoteOff(48, 0, 60)
          .NoteOn(0, 1, 67)
          .EndOfTrack(96)
          .Bytes();
  Put("TITLED.CMF", Text(bytes));
  const RunResult run =
      Preview({"TITLED.CMF", "-t", "111", "--dro=S.DRO", "--imf=S.IMF",
               "--imf-rate=700", "--vgm=S.VGM", "--registers=S.LOG"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  RecordedWrites recorded;
  RegisterLog log;
  RegisterFanOut both({&log, &recorded});
  const ListingReading reading = ReadListing(ConvertBytes(bytes).listing);
  const PlayerInput input = PlayerInputOf(reading.listing);
  ReferencePlayer player(input, both);
  player.Start();
  while (!player.Step()) {
  }
  EXPECT_EQ(Read("S.LOG"), log.text());
  const RegisterFileSong song = {
      .writes = recorded, .ticks_per_second = 111, .title = "Bit Dance"};
  StringSink dro, imf, vgm;
  ASSERT_TRUE(WriteDroFile(song, dro).ok());
  ASSERT_TRUE(WriteImfFile(song, 700, imf).ok());
  ASSERT_TRUE(WriteVgmFile(song, vgm).ok());
  EXPECT_EQ(Read("S.DRO"), dro.text);
  EXPECT_EQ(Read("S.IMF"), imf.text);
  EXPECT_EQ(Read("S.VGM"), vgm.text);
  EXPECT_NE(imf.text.find("Bit Dance\0\0Timer rate 700 Hz"), std::string::npos);
  EXPECT_NE(vgm.text.find(std::string("B\0i\0t\0 \0D", 9)), std::string::npos);
  EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "TITLED.CMF", "S.DRO",
                                              "S.IMF", "S.VGM", "S.LOG"}));

  // A MIDI song's title is its first track's name.
  BankWriter bank;
  Put("BANK.OP2", Text(bank.Lump()));
  MidiSongWriter midi(0, 96);
  midi.Track().Raw({0, 0xFF, 0x03, 4, 'J', 'i', 'g', 0x01}).NoteOn(0, 0, 60);
  midi.NoteOff(96, 0, 60).EndOfTrack(0);
  Put("SONG.MID", Text(midi.Bytes()));
  const RunResult from_midi =
      Preview({"SONG.MID", "--bank=BANK.OP2", "--vgm=M.VGM"});
  ASSERT_EQ(from_midi.status, 0) << from_midi.err;
  EXPECT_NE(Read("M.VGM").find(std::string("J\0i\0g\0?\0\0\0", 10)),
            std::string::npos);
}

TEST_F(PreviewTest, AnImfFileTooLongForItsLengthReplacesNoOutput) {
  // A note at every step: some 18,000 writes.
  ASSERT_EQ(
      testing::RunProgram(CMF2INC_SONGGEN, {"steps", "6000", Path("LONG.CMF")})
          .status,
      0);
  Put("OLD.WAV", kOldWav);
  Put("OLD.IMF", "an old IMF file");
  const RunResult run = Preview(
      {"LONG.CMF", "OLD.WAV", "-t", "1000", "--imf=OLD.IMF", "--vgm=NEW.VGM"});
  EXPECT_EQ(run.status, 73);
  EXPECT_TRUE(run.err.starts_with("cmf2inc-preview: OLD.IMF: the song takes "))
      << run.err;
  EXPECT_NE(run.err.find("more than the 16,383 that an IMF file's 16-bit "
                         "length holds; a DRO or VGM file holds them all\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(Read("OLD.WAV") == kOldWav);
  EXPECT_TRUE(Read("OLD.IMF") == "an old IMF file");
  EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "LONG.CMF", "OLD.WAV",
                                              "OLD.IMF"}));
}

TEST_F(PreviewTest, ReportAloneWritesOnlyThePage) {
  const RunResult run = Preview({"SONG.CMF", "--report", "SONG.HTML"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "SONG.HTML"}));
  const std::string page = Read("SONG.HTML");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 80);
  // The demo's 44 notes, all played, and its sound.
  EXPECT_NE(page.find("\"songNotes\":44,\"playedNotes\":44,\"bars\":44,"),
            std::string::npos);
  EXPECT_NE(page.find("<audio id=\"sound\" controls preload=\"auto\" "
                      "src=\"data:audio/ogg;base64,T2dnUw"),
            std::string::npos);
}

// Two notes on an organ, whose carrier sustains: 60 from tick 0 to 11, 62
// from 18 to 30, and the end at 36 (96 ticks a second).
std::vector<uint8_t> OrganSong() {
  return CmfSongWriter()
      .Instrument({0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x05, 0, 0, 1})
      .NoteOn(0, 0, 60)
      .NoteOff(11, 0, 60)
      .NoteOn(7, 0, 62)
      .NoteOff(12, 0, 62)
      .EndOfTrack(6)
      .Bytes();
}

// The report's table of how long the notes sound holds the listing made
// without releases and the one made with them, whichever of the two the
// preview plays. Note 60 of 11 ticks sounds 3 steps without its release
// (a step more than the song's, and a tick) and 2 with it.
TEST_F(PreviewTest, ReportComparesTheListingsWithoutAndWithReleases) {
  Put("ORGAN.CMF", Text(OrganSong()));
  const auto row = [](const std::string& label, int plain, int kept) {
    return "<tr><td>" + label + "</td><td class=\"n\">" +
           std::to_string(plain) + "</td><td class=\"n\">" +
           std::to_string(kept) + "</td></tr>";
  };
  for (const bool releases : {false, true}) {
    SCOPED_TRACE(releases ? "--releases" : "without releases");
    std::vector<std::string> arguments = {"ORGAN.CMF", "--report=R.HTML"};
    if (releases) arguments.push_back("--releases");
    const RunResult run = Preview(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = Read("R.HTML");
    EXPECT_NE(page.find(row("as long as in the song", 1, 2)),
              std::string::npos);
    EXPECT_NE(page.find(row("longer", 1, 0)), std::string::npos);
    EXPECT_NE(page.find(row("steps sounded past the song's notes", 1, 0)),
              std::string::npos);
    EXPECT_NE(page.find(std::string("This page plays the listing made ") +
                        (releases ? "with" : "without") + " them"),
              std::string::npos);
  }
}

// The report names a MIDI song's bank and its format, and where each record
// came from: the bank's program, or --instrument's file; a CMF song's
// records are its own but the one --instrument gives.
TEST_F(PreviewTest, ReportNamesTheBankAndWhereEachRecordCameFrom) {
  const BankFileWriter writer;
  Put("BANK.WOPL", Text(writer.Wopl(2, 1)));
  Put("PIANO.SBI", Text(writer.Sbi(40)));
  MidiSongWriter midi(0, 96);
  midi.Track()
      .Program(0, 0, 7)
      .NoteOn(0, 0, 60)
      .NoteOn(96, 0, 60, 0)
      .Program(0, 0, 9)
      .NoteOn(0, 0, 62)
      .NoteOn(96, 0, 62, 0)
      .EndOfTrack(0);
  Put("SONG.MID", Text(midi.Bytes()));
  const RunResult run =
      Preview({"SONG.MID", "--report=R.HTML", "--bank=BANK.WOPL",
               "--bank-number=1", "--instrument=9:PIANO.SBI"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = Read("R.HTML");
  for (const char* text :
       {"<dt>Bank</dt><dd>BANK.WOPL (WOPL, melodic bank 1 of 2, percussion "
        "bank 0 of 1)</dd>",
        "From the bank's program 7, &quot;M7&quot;",
        "From instrument 0 of PIANO.SBI (SBI, &quot;M40&quot;)"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  const RunResult cmf =
      Preview({"SONG.CMF", "--report=C.HTML", "--instrument=1:PIANO.SBI"});
  ASSERT_EQ(cmf.status, 0) << cmf.err;
  const std::string cmf_page = Read("C.HTML");
  EXPECT_EQ(cmf_page.find("<dt>Bank</dt>"), std::string::npos);
  EXPECT_NE(cmf_page.find("Program 0 <small>(voice 0 holds it at start-up; "),
            std::string::npos);
  EXPECT_NE(cmf_page.find("From the song's own record"), std::string::npos);
  EXPECT_NE(cmf_page.find("From instrument 0 of PIANO.SBI (SBI, "
                          "&quot;M40&quot;)"),
            std::string::npos);
}

TEST_F(PreviewTest, RunThatFailsLeavesNoSoundAndKeepsTheOldOne) {
  const std::vector<uint8_t> stops =
      CmfSongWriter().NoteOn(0, 0, 60).Raw({12, 0xE0, 0x00, 0x40}).Bytes();
  Put("STOPS.CMF", Text(stops));
  Put("TEXT.CMF", "not a song\n");
  Put("WARNED.CMF", Text(CmfSongWriter()
                             .Program(0, 0, 12)
                             .NoteOn(0, 0, 60)
                             .EndOfTrack(6)
                             .Bytes()));
  Put("STILL.CMF", Text(CmfSongWriter()
                            .TicksPerSecond(0)
                            .NoteOn(0, 0, 60)
                            .EndOfTrack(6)
                            .Bytes()));
  Put("OLD.WAV", kOldWav);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  for (const Case& c : {
           Case{{"STOPS.CMF", "OLD.WAV"},
                1,
                "STOPS.CMF: unhandled event 0xE0 (pitch bend) at offset 46, "
                "tick 12; --fit passes over such events"},
           Case{{"TEXT.CMF", "NEW.WAV"},
                65,
                "TEXT.CMF: not a CMF song nor a MIDI file (it begins with "
                "neither \"CTMF\" nor \"MThd\")"},
           Case{{"--strict", "WARNED.CMF", "OLD.WAV", "--registers=NEW.LOG"},
                65,
                "WARNED.CMF: voice 0 ends on program 12, so its 1 note is in "
                "no data block (--strict; --accept=no-block lets it pass)"},
           Case{{"--strict", "--accept=rings-on", "WARNED.CMF", "OLD.WAV"},
                65,
                "WARNED.CMF: voice 0 ends on program 12, so its 1 note is in "
                "no data block (--strict; --accept=no-block lets it pass)"},
           Case{{"STILL.CMF", "OLD.WAV"},
                65,
                "STILL.CMF: the song's clock is 0 ticks per second, so it "
                "cannot be played; give --ticks-per-second"},
           Case{{"NONE.CMF", "NEW.WAV"},
                66,
                "NONE.CMF: No such file or directory"},
           Case{{"SONG.CMF", "NO/NEW.WAV"},
                73,
                "NO/NEW.WAV: the folder NO does not exist"},
           Case{
               {"TEXT.CMF", "--report=R.HTML"}, 65, "TEXT.CMF: not a CMF song"},
           Case{{"SONG.CMF", "STILL.CMF"},
                73,
                "STILL.CMF: is a CMF song; not replacing it"},
           Case{{"SONG.CMF", "--registers=NEW.LOG", "--vgm=STILL.CMF"},
                73,
                "STILL.CMF: is a CMF song; not replacing it"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult run = Preview(c.arguments);
    EXPECT_EQ(run.status, c.status);
    // An event the score cannot carry gets cmf2inc's four lines too.
    EXPECT_EQ(run.out, c.status == 1 ? "ORROR. Comando: 224\r\nOffset: 46\r\n"
                                       "Time: 12\r\nDelta: 2\r\n"
                                     : "");
    EXPECT_TRUE(run.err.starts_with("cmf2inc-preview: " + c.message))
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_EQ(Read("OLD.WAV"), kOldWav);
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"SONG.CMF", "STOPS.CMF", "TEXT.CMF",
                                     "WARNED.CMF", "STILL.CMF", "OLD.WAV"}));
  }

  // A warning --accept takes is a warning under --strict too.
  const RunResult accepted =
      Preview({"--strict", "--accept=no-block", "WARNED.CMF", "NEW.WAV"});
  EXPECT_EQ(accepted.status, 0);
  EXPECT_EQ(accepted.err,
            "cmf2inc-preview: WARNED.CMF: warning: voice 0 ends on program "
            "12, so its 1 note is in no data block\n");
  EXPECT_GT(ReadSound(Path("NEW.WAV")).samples.size(), 0u);

  // A clock given plays a song without one.
  const RunResult clocked =
      Preview({"--ticks-per-second=120", "STILL.CMF", "NEW.WAV"});
  EXPECT_EQ(clocked.status, 0);
  EXPECT_EQ(ReadSound(Path("NEW.WAV")).rate, 44100);
}

TEST_F(PreviewTest, ProgressBarOnlyOnATerminal) {
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  // Drained while the program runs, so that a full terminal never stops it.
  std::string shown;
  std::thread reader([master, &shown] {
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
      shown.append(buffer, static_cast<size_t>(n));
    }
  });
  RunOptions options;
  options.working_directory = folder_.path();
  options.stderr_fd = terminal;
  const RunResult run = RunProgram(kPreview, {"SONG.CMF", "OUT.WAV"}, options);
  close(terminal);  // the reader's read ends once the program has gone
  reader.join();
  close(master);
  EXPECT_EQ(run.status, 0);
  const std::string empty_bar = "\r[" + std::string(40, '.') + "] 0%";
  const std::string full_bar = "\r[" + std::string(40, '#') + "] 100%";
  std::string blanked(50, ' ');  // the bar is gone at the end
  blanked.front() = blanked.back() = '\r';
  EXPECT_NE(shown.find(empty_bar), std::string::npos) << shown;
  EXPECT_NE(shown.find(full_bar), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with(blanked)) << shown;

  // Not on a terminal: nothing at all (the other tests check stderr whole).
  const RunResult piped = Preview({"SONG.CMF", "OUT.WAV"});
  EXPECT_EQ(piped.err, "");
}

TEST_F(PreviewTest, UsageMistakesAreRefused) {
  const std::string usage =
      "usage: cmf2inc-preview [OPTION]... SONG.CMF [OUT.WAV]  "
      "(cmf2inc-preview --help lists the options)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string mistake;
  };
  for (const Case& c : {
           Case{{"SONG.CMF"},
                "nothing to write: give OUT.WAV, --registers=FILE, "
                "--report=FILE, --dro=FILE, --imf=FILE or --vgm=FILE"},
           Case{{"SONG.CMF", "A.WAV", "--rate=100"},
                "--rate: '100' is not a rate from 8000 to 192000"},
           Case{{"SONG.CMF", "A.WAV", "-t", "0"},
                "-t: '0' is not a clock from 1 to 65535"},
           Case{{"SONG.CMF", "A.WAV", "--report=A.WAV"},
                "OUT.WAV 'A.WAV' and --report 'A.WAV' are the same file; give "
                "each output its own"},
           Case{{"SONG.CMF", "A.WAV", "--max-seconds=0"},
                "--max-seconds: '0' is not a number of seconds from 1 to "
                "1000000000"},
           Case{{"SONG.CMF", "A.WAV", "--loops=-1"},
                "--loops: '-1' is not a number of loops from 0 to "
                "1000000000"},
           Case{{"SONG.CMF", "A.WAV", "--loops=1000000001"},
                "--loops: '1000000001' is not a number of loops from 0 to "
                "1000000000"},
           Case{{"SONG.CMF", "--registers="},
                "option '--registers' has an empty value"},
           Case{{"SONG.CMF", "--report", ""},
                "option '--report' has an empty value"},
           Case{{"SONG.CMF", ""},
                "OUT.WAV needs a file name (- is standard output)"},
           Case{{"", "A.WAV"},
                "SONG.CMF needs a file name (- is standard input)"},
           Case{{"SONG.CMF", "--vgm="}, "option '--vgm' has an empty value"},
           Case{{"SONG.CMF", "--imf=A.IMF", "--imf-rate=600"},
                "--imf-rate: '600' is not an IMF timer's rate: 560, 700 or "
                "280"},
           Case{{"SONG.CMF", "--dro=A", "--vgm=./A"},
                "--dro 'A' and --vgm './A' are the same file; give each "
                "output its own"},
           Case{{"SONG.CMF", "--registers=-", "--imf=/dev/stdout"},
                "--registers '-' and --imf '/dev/stdout' are the same file; "
                "give each output its own"},
           // The user's text is shown under the rule of file names.
           Case{{"SONG.CMF", "A.WAV", "--rate=4\x1b[2J\n"},
                "--rate: '4?[2J?' is not a rate from 8000 to 192000"},
           Case{{"SONG.CMF", "A.WAV",
                 "--\x9b"
                 "31m"},
                "unknown option '--?31m'"},
           Case{{"SONG.CMF", "A\rB.WAV", "--registers=./A\rB.WAV"},
                "OUT.WAV 'A?B.WAV' and --registers './A?B.WAV' are the same "
                "file; give each output its own"},
           Case{{"SONG.CMF", "A.WAV", "B.WAV"},
                "one song per run: 'B.WAV' is one operand too many"},
           Case{{"--syntax=nasm", "SONG.CMF", "A.WAV"},
                "unknown option '--syntax'"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult run = Preview(c.arguments);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.err, "cmf2inc-preview: " + c.mistake + "\n" + usage);
    EXPECT_EQ(Entries(), std::set<std::string>{"SONG.CMF"});
  }
  const RunResult help = Preview({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: cmf2inc-preview ")) << help.out;
  const RunResult version = Preview({"-V"});
  EXPECT_EQ(version.out, "cmf2inc-preview " CMF2INC_VERSION "\n");
}

// A song whose one note ends at the score's last tick, at a clock of one
// tick a second: 4.25 years of sound from 71 bytes.
std::vector<uint8_t> YearsLongSong() {
  return CmfSongWriter()
      .TicksPerSecond(1)
      .Instrument({0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0, 0, 0})
      .NoteOn(0, 0, 60)
      .NoteOff(134217726, 0, 60)
      .EndOfTrack(0)
      .Bytes();
}

TEST_F(PreviewTest, SongLongerThanTheCapIsRefusedBeforeItPlays) {
  Put("LONG.CMF", Text(YearsLongSong()));
  Put("OLD.WAV", kOldWav);
  const std::string years =
      "LONG.CMF: the song would play for 134,217,726 seconds (37,282 hours) "
      "at 1 tick per second, longer than the 3,600 seconds the preview "
      "plays; --max-seconds raises the cap\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // after "cmf2inc-preview: "; empty: it plays
  };
  for (const Case& c : {
           Case{{"LONG.CMF", "OLD.WAV"}, years},
           Case{{"LONG.CMF", "--registers=NEW.LOG"}, years},
           Case{{"LONG.CMF", "--report=NEW.HTML"}, years},
           // The demo's 131 steps at 96 ticks a second: 8.19 seconds.
           Case{{"SONG.CMF", "OLD.WAV", "--max-seconds=8"},
                "SONG.CMF: the song would play for 8.2 seconds at 96 ticks "
                "per second, longer than the 8 seconds the preview plays; "
                "--max-seconds raises the cap\n"},
           Case{{"SONG.CMF", "OLD.WAV", "-t", "393", "--max-seconds=1"},
                "SONG.CMF: the song would play for 2.0 seconds at 393 ticks "
                "per second, longer than the 1 second the preview plays"},
           // The loops count: 3 times 131 steps.
           Case{{"SONG.CMF", "OLD.WAV", "--loops=2", "--max-seconds=24"},
                "SONG.CMF: the song and its 2 loops would play for 24.6 "
                "seconds at 96 ticks per second, longer than the 24 seconds "
                "the preview plays"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult run = Preview(c.arguments);
    EXPECT_EQ(run.status, 65);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("cmf2inc-preview: " + c.message))
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_EQ(Read("OLD.WAV"), kOldWav);
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"SONG.CMF", "LONG.CMF", "OLD.WAV"}));
  }
  // The cap is exact: 131 steps at 786 ticks a second last 1 second.
  const RunResult fits =
      Preview({"SONG.CMF", "NEW.WAV", "-t", "786", "--max-seconds=1"});
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.err, "");
  EXPECT_EQ(ReadSound(Path("NEW.WAV")).rate, 44100);
}

TEST_F(PreviewTest, WavWhoseHeaderCannotBeCompletedIsRefusedBeforeRendering) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  Put("OLD.WAV", kOldWav);
  const int appending =
      open(Path("OLD.WAV").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appending, 0);
  struct Case {
    int fd;
    std::string reason;
  };
  for (const Case& c : {
           Case{pipe_ends[1],
                "standard output: is a pipe or a socket, which cannot seek "
                "back to complete a WAV's header; give the WAV a file name"},
           Case{appending,
                "standard output: is open for appending (>>), where a WAV's "
                "header, which is completed last, cannot be written; give "
                "the WAV a file of its own"},
       }) {
    SCOPED_TRACE(c.reason);
    RunOptions options;
    options.working_directory = folder_.path();
    options.stdout_fd = c.fd;
    const RunResult run =
        RunProgram(kPreview, {"SONG.CMF", "-", "--registers=NEW.LOG"}, options);
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.err, "cmf2inc-preview: " + c.reason + "\n");
    EXPECT_EQ(Read("OLD.WAV"), kOldWav);
    EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "OLD.WAV"}));
  }
  close(appending);
  close(pipe_ends[1]);
  char byte;
  EXPECT_EQ(read(pipe_ends[0], &byte, 1), 0) << "the pipe got bytes";
  close(pipe_ends[0]);
}

TEST_F(PreviewTest, OutputsThatAreOneFileAreRefusedHoweverNamed) {
  Put("OLD.WAV", kOldWav);
  ASSERT_EQ(symlink("OLD.WAV", Path("LINK").c_str()), 0);
  ASSERT_EQ(symlink("NEW.WAV", Path("NEW.LINK").c_str()), 0);
  ASSERT_EQ(link(Path("OLD.WAV").c_str(), Path("HARD").c_str()), 0);
  ASSERT_EQ(mkdir(Path("SUB").c_str(), 0755), 0);
  const std::set<std::string> before = Entries();
  struct Case {
    std::vector<std::string> arguments;
    std::string mistake;
  };
  for (const Case& c : {
           Case{{"SONG.CMF", "OLD.WAV", "--report=./OLD.WAV"},
                "OUT.WAV 'OLD.WAV' and --report './OLD.WAV'"},
           Case{{"SONG.CMF", "OLD.WAV", "--registers=LINK"},
                "OUT.WAV 'OLD.WAV' and --registers 'LINK'"},
           Case{{"SONG.CMF", "--registers=HARD", "--report=OLD.WAV"},
                "--registers 'HARD' and --report 'OLD.WAV'"},
           Case{{"SONG.CMF", "NEW.WAV", "--report=SUB/../NEW.LINK"},
                "OUT.WAV 'NEW.WAV' and --report 'SUB/../NEW.LINK'"},
           Case{{"SONG.CMF", "-", "--registers=/dev/stdout"},
                "OUT.WAV '-' and --registers '/dev/stdout'"},
           Case{{"SONG.CMF", "--registers=-", "--report=-"},
                "--registers '-' and --report '-'"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult run = Preview(c.arguments);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(
        "cmf2inc-preview: " + c.mistake +
        " are the same file; give each output its own\nusage: "))
        << run.err;
    EXPECT_EQ(Read("OLD.WAV"), kOldWav);
    EXPECT_EQ(Entries(), before);
  }
  // Two names of one folder are still two files.
  const RunResult apart =
      Preview({"SONG.CMF", "SUB/A.WAV", "--registers=./SUB/../SUB/A.LOG"});
  EXPECT_EQ(apart.status, 0) << apart.err;
}

// Outputs on descriptors are told apart by the files they lead to, not by
// their names: the program's own standard output and standard error are two
// outputs when they are two files, and one when standard output is the
// file another output names; another process's descriptor of a regular
// file gets the whole output.
TEST_F(PreviewTest, OutputsOnDescriptorsAreToldApartByTheirFiles) {
  Put("SHORT.CMF", Text(OrganSong()));
  const RunResult named = Preview({"SHORT.CMF", "--rate=8000", "S.WAV",
                                   "--dro=S.DRO", "--registers=S.LOG"});
  ASSERT_EQ(named.status, 0) << named.err;
  ASSERT_FALSE(Read("S.LOG").empty());

  // Two pipes.
  const RunResult two =
      Preview({"SHORT.CMF", "--dro=-", "--registers=/dev/stderr"});
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_TRUE(two.out == Read("S.DRO"));
  EXPECT_EQ(two.err, Read("S.LOG"));

  // Standard output is X.LOG.
  Put("X.LOG", "an old log");
  const int x_log = open(Path("X.LOG").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(x_log, 0);
  RunOptions into_x;
  into_x.working_directory = folder_.path();
  into_x.stdout_fd = x_log;
  const RunResult one = RunProgram(
      kPreview, {"SHORT.CMF", "--registers=X.LOG", "--dro=-"}, into_x);
  close(x_log);
  EXPECT_EQ(one.status, 64);
  EXPECT_TRUE(one.err.starts_with(
      "cmf2inc-preview: --registers 'X.LOG' and --dro '-' are the same file; "
      "give each output its own\n"))
      << one.err;
  EXPECT_EQ(Read("X.LOG"), "an old log");

  // Another process's standard output, OTHER.WAV, which this one does not
  // hold.
  const int other = open(Path("OTHER.WAV").c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    dup2(other, STDOUT_FILENO);
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(other);
  const std::string descriptor = "/proc/" + std::to_string(holder) + "/fd/" +
                                 std::to_string(STDOUT_FILENO);
  // Until the holder has its descriptor in place.
  std::error_code error;
  for (int tries = 0; tries < 2000 && !std::filesystem::equivalent(
                                          descriptor, Path("OTHER.WAV"), error);
       ++tries) {
    usleep(1000);
  }
  const RunResult through = Preview({"SHORT.CMF", "--rate=8000", descriptor});
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(through.status, 0) << through.err;
  EXPECT_TRUE(Read("OTHER.WAV") == Read("S.WAV"))
      << Read("OTHER.WAV").size() << " bytes, not " << Read("S.WAV").size();
}

TEST_F(PreviewTest, NoOutputIsReplacedWhenTheLastCannotBeCommitted) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  Put("OLD.WAV", kOldWav);
  Put("OLD.LOG", "an old log");
  ASSERT_EQ(mkdir(Path("PAGES").c_str(), 0755), 0);
  RunOptions options;
  options.working_directory = folder_.path();
  options.filter.StopOutputWrites();
  // While the WAV's first bytes wait, the report's folder goes.
  options.at_first_output_write = [this](pid_t) {
    std::filesystem::remove_all(Path("PAGES"));
  };
  const RunResult run = RunProgram(
      kPreview,
      {"SONG.CMF", "OLD.WAV", "--registers=OLD.LOG", "--report=PAGES/R.HTML"},
      options);
  EXPECT_EQ(run.status, 73);
  EXPECT_EQ(run.err,
            "cmf2inc-preview: PAGES/R.HTML: No such file or "
            "directory\n");
  EXPECT_EQ(Read("OLD.WAV"), kOldWav);
  EXPECT_EQ(Read("OLD.LOG"), "an old log");
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"SONG.CMF", "OLD.WAV", "OLD.LOG"}));
}

// A run stopped at each call of its commit and ended there by a signal.
// Before the outputs have names, a signal leaves them as they were; once
// they have (a stretch of blocked signals), a signal that can be caught
// waits for every rename. SIGKILL leaves the hidden names that exist: in
// that stretch only, unless the file system has no unnamed temporary files,
// and the outputs renamed before it.
TEST_F(PreviewTest, SignalAtEveryCallOfTheCommitLeavesAllOldOrAllNew) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  Put("NOTE.CMF", Text(CmfSongWriter()
                           .NoteOn(0, 0, 60)
                           .NoteOff(12, 0, 60)
                           .EndOfTrack(0)
                           .Bytes()));
  const std::vector<std::string> arguments = {
      "NOTE.CMF",          "OLD.WAV",       "--registers=OLD.LOG",
      "--report=OLD.HTML", "--dro=OLD.DRO", "--imf=OLD.IMF",
      "--vgm=OLD.VGM",     "--rate=8000"};
  // In the order of their renames.
  constexpr int kOutputs = 6;
  const std::string names[kOutputs] = {"OLD.WAV", "OLD.LOG", "OLD.HTML",
                                       "OLD.DRO", "OLD.IMF", "OLD.VGM"};
  const std::string old[kOutputs] = {kOldWav,      "an old log", "an old page",
                                     "an old DRO", "an old IMF", "an old VGM"};
  std::set<std::string> entries = {"SONG.CMF", "NOTE.CMF"};
  entries.insert(std::begin(names), std::end(names));
  for (testing::Temporary temporary : testing::kTemporaries) {
    SCOPED_TRACE(testing::NameOf(temporary));
    for (int i = 0; i < kOutputs; ++i) Put(names[i], old[i]);
    RunOptions options = testing::With(temporary);
    options.working_directory = folder_.path();
    options.filter.StopCommitCalls();
    std::vector<CommitCall> calls;
    options.at_commit_call = [&calls](pid_t, const CommitCall& call) {
      calls.push_back(call);
    };
    const RunResult whole = RunProgram(kPreview, arguments, options);
    ASSERT_EQ(whole.status, 0) << whole.err;
    // The report's sound differs in every run (its Ogg serial number).
    const std::string wav = Read("OLD.WAV"), log = Read("OLD.LOG");
    const auto count = [&calls](CommitCall::Kind kind, int before) {
      return std::count_if(
          calls.begin(), calls.begin() + before,
          [kind](const CommitCall& call) { return call.kind == kind; });
    };
    const int all = static_cast<int>(calls.size());
    ASSERT_EQ(count(CommitCall::kSync, all), kOutputs);
    ASSERT_EQ(count(CommitCall::kLink, all),
              temporary == testing::Temporary::kUnnamed ? kOutputs : 0);
    ASSERT_EQ(count(CommitCall::kRename, all), kOutputs);
    const int last_sync =
        static_cast<int>(std::find_if(calls.rbegin(), calls.rend(),
                                      [](const CommitCall& call) {
                                        return call.kind == CommitCall::kSync;
                                      })
                             .base() -
                         calls.begin() - 1);
    // Nothing is named while the outputs are synced.
    EXPECT_EQ(count(CommitCall::kLink, last_sync), 0);
    EXPECT_EQ(count(CommitCall::kRename, last_sync), 0);

    for (const CommitCall& at : calls) {
      for (int signal_number : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE("call " + std::to_string(at.index) + ", " +
                     strsignal(signal_number));
        for (int i = 0; i < kOutputs; ++i) Put(names[i], old[i]);
        options.at_commit_call = [&at, signal_number](pid_t pid,
                                                      const CommitCall& call) {
          if (call.index != at.index) return;
          kill(pid, signal_number);
          // Dead before the call is let go, so that it is not made.
          siginfo_t death;
          if (signal_number == SIGKILL) {
            waitid(P_PID, pid, &death, WEXITED | WNOWAIT);
          }
        };
        const RunResult run = RunProgram(kPreview, arguments, options);
        EXPECT_EQ(run.signal, signal_number);
        EXPECT_EQ(run.err, "");
        const bool named = at.index > last_sync;
        int renamed = 0, hidden = 0;
        if (signal_number == SIGTERM) {
          renamed = named ? kOutputs : 0;
        } else {
          renamed = static_cast<int>(count(CommitCall::kRename, at.index));
          hidden = temporary == testing::Temporary::kNamed
                       ? kOutputs - renamed
                       : static_cast<int>(count(CommitCall::kLink, at.index)) -
                             renamed;
        }
        for (int i = 0; i < kOutputs; ++i) {
          EXPECT_EQ(Read(names[i]) != old[i], i < renamed) << names[i];
        }
        if (renamed == kOutputs) {
          EXPECT_EQ(Read("OLD.WAV"), wav);
          EXPECT_EQ(Read("OLD.LOG"), log);
        }
        std::set<std::string> left = Entries();
        for (const std::string& name : entries) EXPECT_EQ(left.erase(name), 1u);
        EXPECT_EQ(left.size(), static_cast<size_t>(hidden));
        for (const std::string& name : left) {
          EXPECT_TRUE(name.starts_with(".cmf2inc-")) << name;
          std::filesystem::remove(Path(name));
        }
      }
    }
  }
}

// The outputs are synced before any takes its name: a failed sync fails the
// run with every output as it was.
TEST_F(PreviewTest, FailedSyncLeavesEveryOutputAsItWas) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  Put("OLD.WAV", kOldWav);
  Put("OLD.LOG", "an old log");
  RunOptions options;
  options.working_directory = folder_.path();
  options.filter.FailSyncs(EIO);
  const RunResult run = RunProgram(
      kPreview, {"SONG.CMF", "OLD.WAV", "--registers=OLD.LOG"}, options);
  EXPECT_EQ(run.status, 74);
  EXPECT_EQ(run.err, "cmf2inc-preview: OLD.WAV: " +
                         std::string(std::strerror(EIO)) + "\n");
  EXPECT_EQ(Read("OLD.WAV"), kOldWav);
  EXPECT_EQ(Read("OLD.LOG"), "an old log");
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"SONG.CMF", "OLD.WAV", "OLD.LOG"}));
}

TEST_F(PreviewTest, OutOfMemoryIsOneLineAndStatus203) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than any "
                  "limit that tests this";
#else
  // Enough to start and play a small song (the demo plays within it),
  // not to keep this one's notes.
  constexpr int kAddressSpaceKiB = 60000;
  // Notes on program 15 are all left out: they stay out of the score (at
  // one tick, with no wait), and the report keeps and draws every one.
  CmfSongWriter writer;
  writer.Program(0, 0, 15);
  for (int i = 0; i < 400000; ++i) {
    writer.NoteOn(0, 0, 60).NoteOff(0, 0, 60);
  }
  Put("MANY.CMF", Text(writer.EndOfTrack(0).Bytes()));
  RunOptions options;
  options.working_directory = folder_.path();
  const RunResult run = RunProgram(
      "/bin/sh",
      {"-c", "ulimit -v " + std::to_string(kAddressSpaceKiB) + " && exec '" +
                 kPreview + "' MANY.CMF --report=R.HTML"},
      options);
  EXPECT_EQ(run.status, 203) << run.err;
  EXPECT_EQ(run.err, "cmf2inc-preview: out of memory\n");
  EXPECT_EQ(run.out, "");  // where a WAV may be
  EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "MANY.CMF"}));
#endif
}

TEST_F(PreviewTest, SignalEndsTheProgressLine) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  // Ten minutes of sound: the signal comes long before its end.
  Put("LONG.CMF", Text(CmfSongWriter()
                           .NoteOn(0, 0, 60)
                           .NoteOff(96 * 600, 0, 60)
                           .EndOfTrack(0)
                           .Bytes()));
  std::mutex mutex;
  std::string shown;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
      const std::lock_guard<std::mutex> lock(mutex);
      shown.append(buffer, static_cast<size_t>(n));
    }
  });
  std::thread killer;
  std::atomic<bool> ended = false;
  RunOptions options;
  options.working_directory = folder_.path();
  options.stderr_fd = terminal;
  options.filter.StopOutputWrites();
  options.at_first_output_write = [&](pid_t pid) {
    killer = std::thread([&, pid] {
      for (;;) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          if (shown.find("] 1%") != std::string::npos) break;
        }
        if (ended) return;
        std::this_thread::yield();
      }
      kill(pid, SIGTERM);
    });
  };
  const RunResult run = RunProgram(kPreview, {"LONG.CMF", "OUT.WAV"}, options);
  ended = true;
  close(terminal);
  reader.join();
  if (killer.joinable()) killer.join();
  close(master);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_NE(shown.find("] 1%"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("%\r\n") || shown.ends_with("%\n")) << shown;
  EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "LONG.CMF"}));
}

}  // namespace
}  // namespace cmf2inc
