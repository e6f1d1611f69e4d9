// The real cmf2inc binary, run as a user runs it: exit status, stdout,
// stderr and what is left in the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "listing/listing_reader.h"
#include "listing/listing_style.h"
#include "support/fixtures.h"
#include "support/program_fixture.h"
#include "tools/cmf_song_writer.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using testing::ConvertBytes;
using testing::DemoSong;
using testing::ExpectedListing;
using testing::ExpectOneMessage;
using testing::ExpectSoundListing;
using testing::kOldListing;
using testing::ListingLines;
using testing::ModeOf;
using testing::RunOptions;
using testing::RunResult;
using testing::TemporaryFolder;

constexpr std::array<uint8_t, 11> kPiano = {0x01, 0x11, 0x4F, 0x00, 0xF1, 0xD2,
                                            0x53, 0x74, 0x00, 0x00, 0x06};

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// One note, then a pitch bend at tick 12, which the score cannot code. Its
// data byte is at offset 40 + 16 + 4 + 2.
std::string UnhandledEventSong() {
  return Text(CmfSongWriter()
                  .Instrument(kPiano)
                  .NoteOn(0, 0, 60)
                  .Raw({12, 0xE0, 0x00, 0x40})
                  .EndOfTrack(0)
                  .Bytes());
}
const std::string kUnhandledEventLines =
    "ORROR. Comando: 224\r\nOffset: 62\r\nTime: 12\r\nDelta: 2\r\n";
const std::string kUnhandledEventMessage =
    "cmf2inc: SONG.CMF: unhandled event 0xE0 (pitch bend) at offset 62, "
    "tick 12; --fit passes over such events\n";

// A new note at every step: far more score than 65,521 bytes.
std::string ScoreTooLongSong() {
  CmfSongWriter song;
  song.Instrument(kPiano);
  for (int i = 0; i < 15000; ++i) {
    song.NoteOn(6, 0, 60).NoteOff(6, 0, 60);
  }
  return Text(song.EndOfTrack(0).Bytes());
}

// A note at tick 134,217,727, the first tick the score code cannot reach.
std::string TimeTooLongSong() {
  return Text(CmfSongWriter()
                  .Instrument(kPiano)
                  .NoteOn(0x07FFFFFF, 0, 60)
                  .NoteOff(6, 0, 60)
                  .EndOfTrack(0)
                  .Bytes());
}

RunOptions StdoutTo(int fd) {
  RunOptions options;
  options.stdout_fd = fd;
  return options;
}

RunOptions WithUmask(mode_t mask) {
  RunOptions options;
  options.umask = mask;
  return options;
}

RunOptions WithFileSizeLimit(off_t bytes) {
  RunOptions options;
  options.file_size_limit = bytes;
  return options;
}

using CommandLineTest = testing::ProgramFixture;

TEST_F(CommandLineTest, CompletedRunWritesTheListingAndIsSilent) {
  const std::string expected = ExpectedListing(DemoSong(), "SONG.CMF");
  ExpectSoundListing(expected, "SONG.CMF");
  const std::vector<std::vector<std::string>> command_lines = {
      {"SONG.CMF", "LISTING.INC"},
      {"--", "SONG.CMF", "LISTING.INC"},
      {"SONG.CMF", "--syntax=masm", "LISTING.INC", "-pCMF_"},
  };
  for (const auto& arguments : command_lines) {
    for (bool replacing : {false, true}) {
      SCOPED_TRACE(arguments.size());
      SCOPED_TRACE(replacing ? "over an existing listing" : "new listing");
      std::filesystem::remove(Path("LISTING.INC"));
      if (replacing) Put("LISTING.INC", kOldListing);
      const RunResult run = Run(arguments);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Read("LISTING.INC"), expected);
      EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "LISTING.INC"}));
    }
  }
}

TEST_F(CommandLineTest, StdinRedirectedFromTheSongIsAnInputFile) {
  const RunResult run = Shell("\"$CMF2INC\" /dev/stdin LISTING.INC < SONG.CMF");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Read("LISTING.INC"), ExpectedListing(DemoSong(), "/dev/stdin"));
  ExpectSoundListing(Read("LISTING.INC"), "/dev/stdin");
}

TEST_F(CommandLineTest, ListingGoesToStdoutWhenNotNamed) {
  const std::string expected = ExpectedListing(DemoSong(), "SONG.CMF");
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"SONG.CMF"}, {"SONG.CMF", ""}}) {
    SCOPED_TRACE(arguments.size());
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Entries(), std::set<std::string>{"SONG.CMF"});
  }
}

TEST_F(CommandLineTest, UnhandledEventPrintsItsFourLinesAndAMessage) {
  Put("SONG.CMF", UnhandledEventSong());
  Put("OLD.INC", kOldListing);
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"SONG.CMF"}, {"SONG.CMF", "NEW.INC"}, {"SONG.CMF", "OLD.INC"}}) {
    SCOPED_TRACE(arguments.back());
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kUnhandledEventLines);
    EXPECT_EQ(run.err, kUnhandledEventMessage);
    EXPECT_EQ(Read("OLD.INC"), kOldListing);
    EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "OLD.INC"}));
  }
}

TEST_F(CommandLineTest, UsageMistakesAreRefusedWithTheUsageLine) {
  const std::string usage =
      "usage: cmf2inc [OPTION]... SONG.CMF [LISTING.INC]  "
      "(cmf2inc --help lists the options)\n";
  Put("B.INC", kOldListing);
  struct Case {
    std::vector<std::string> arguments;
    std::string mistake;
  };
  for (const Case& c : {
           Case{{}, "no song given"},
           Case{{"--strict"}, "no song given"},
           Case{{"", "A.INC"},
                "SONG.CMF needs a file name (- is standard input)"},
           Case{{"SONG.CMF", "A.INC", "B.INC"},
                "one song per run: 'B.INC' is one operand too many"},
           Case{{"SONG.CMF", "-o", "A.INC"}, "unknown option '-o'"},
           Case{{"--output=A.INC", "SONG.CMF"}, "unknown option '--output'"},
           Case{{"--syntx=nasm", "SONG.CMF"},
                "unknown option '--syntx'; did you mean --syntax?"},
           Case{{"--rel", "SONG.CMF"},
                "unknown option '--rel'; did you mean --releases?"},
           Case{{"--strickt", "SONG.CMF"},
                "unknown option '--strickt'; did you mean --strict?"},
           Case{{"-strict", "SONG.CMF"},
                "unknown option '-strict'; did you mean --strict?"},
           Case{{"SONG.CMF", "A.INC", "--syntax"},
                "option '--syntax' needs a value"},
           Case{{"SONG.CMF", "-s"}, "option '-s' needs a value"},
           // An empty value, of any option: a makefile's unset variable.
           Case{{"SONG.MID", "--bank="}, "option '--bank' has an empty value"},
           Case{{"--bank", "", "SONG.MID"},
                "option '--bank' has an empty value"},
           Case{{"SONG.CMF", "-s", ""}, "option '-s' has an empty value"},
           Case{{"SONG.CMF", "-p", ""}, "option '-p' has an empty value"},
           Case{{"SONG.CMF", "--midi-clock="},
                "option '--midi-clock' has an empty value"},
           Case{{"-s", "c", "--header=", "SONG.CMF"},
                "option '--header' has an empty value"},
           Case{{"-s", "tasm", "SONG.CMF"},
                "-s: 'tasm' is not masm, nasm, gas or c"},
           Case{{"--prefix=9LIVES_", "SONG.CMF"},
                "--prefix: '9LIVES_' is not a symbol prefix (letters, digits "
                "and _, not beginning with a digit)"},
           Case{{"-p", "MY-", "SONG.CMF"},
                "-p: 'MY-' is not a symbol prefix (letters, digits and _, not "
                "beginning with a digit)"},
           Case{{"--clock=yes", "SONG.CMF"}, "option '--clock' takes no value"},
           Case{{"-p", std::string(234, 'P'), "SONG.CMF"},
                "-p: a prefix of 234 characters is longer than the 233 that "
                "every assembler takes"},
           // The user's text is shown under the rule of file names.
           Case{{"-s", "\x1b]0;title\a", "SONG.CMF"},
                "-s: '?]0;title?' is not masm, nasm, gas or c"},
           Case{{"SONG.CMF", "A.INC", "B\nC.INC"},
                "one song per run: 'B?C.INC' is one operand too many"},
           Case{{"-\x7f", "SONG.CMF"}, "unknown option '-?'"},
           Case{{"--midi-clock=\x1b[2J", "SONG.CMF"},
                "--midi-clock: '?[2J' is not a clock from 1 to 65535"},
           Case{{"--accept=progam", "SONG.CMF"},
                "--accept: 'progam' is not a kind of warning; did you mean "
                "program?"},
           Case{{"--accept=drums,loud", "SONG.CMF"},
                "--accept: 'loud' is not a kind of warning (--help lists "
                "them)"},
           Case{{"--accept=cut,", "SONG.CMF"},
                "--accept: '' is not a kind of warning (--help lists them)"},
           Case{{"--loop=1:60", "SONG.CMF"},
                "--loop: '1:60' is not a time (seconds, MM:SS.s or step:N) "
                "nor marks"},
           Case{{"--loop", "-2", "SONG.CMF"},
                "--loop: '-2' is not a time (seconds, MM:SS.s or step:N) nor "
                "marks"},
           Case{{"--loop=step:x", "SONG.CMF"},
                "--loop: 'step:x' is not a time (seconds, MM:SS.s or step:N) "
                "nor marks"},
           Case{{"--voices=1-9", "SONG.CMF"},
                "--voices: '1-9' is not a list of voices from 0 to 8 (such as "
                "1-8 or 0,2-5)"},
           Case{{"--voices=3,", "SONG.CMF"},
                "--voices: '3,' is not a list of voices from 0 to 8 (such as "
                "1-8 or 0,2-5)"},
           Case{{"--voices=0-8", "--rhythm", "SONG.CMF"},
                "--voices with --rhythm: voices 6 to 8 play the drums, so the "
                "notes can take voices 0 to 5 only"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cmf2inc: " + c.mistake + "\n" + usage);
    EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "B.INC"}));
    EXPECT_EQ(Read("B.INC"), kOldListing);
  }
}

TEST_F(CommandLineTest, SongLargerThanAnySongIsRefusedUnread) {
  // Sparse: no disk space is needed. Exactly the limit is read (and, all
  // zeros, is no song); past it even a signed song is not read.
  struct Case {
    off_t size;
    int status;
    std::string reason;
  };
  for (const Case& c : {
           Case{off_t{64} << 20, 65, "not a CMF song"},
           Case{(off_t{64} << 20) + 1, 65,
                "is larger than 64 MiB, more than any song can be; not "
                "reading it"},
           Case{off_t{7} << 30, 65, "is larger than 64 MiB"},
       }) {
    SCOPED_TRACE(c.size);
    const int fd = open(Path("BIG.CMF").c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (c.size > (off_t{64} << 20)) {
      ASSERT_EQ(pwrite(fd, "CTMF", 4, 0), 4);
    }
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    close(fd);
    const RunResult run = Run({"BIG.CMF", "BIG.INC"});
    EXPECT_EQ(run.status, c.status);
    ExpectOneMessage(run.err, "BIG.CMF", c.reason);
    EXPECT_FALSE(std::filesystem::exists(Path("BIG.INC")));
  }
}

// A MIDI song of `size` bytes, most of them a text event of zeros before
// its one note: sparse, so that no disk space is needed. Its last byte is
// that of its end of track.
void PutSparseMidiSong(const std::string& path, off_t size) {
  const off_t track = size - 22;  // after the file's and the track's headers
  const uint32_t text = static_cast<uint32_t>(track - 3 - 4 - 12);
  std::vector<uint8_t> head = {'M', 'T', 'h', 'd', 0,  0,   0,   6,   0,
                               0,   0,   1,   0,   96, 'M', 'T', 'r', 'k'};
  for (int shift = 24; shift >= 0; shift -= 8) head.push_back(track >> shift);
  head.insert(head.end(), {0, 0xFF, 0x01});
  for (int shift = 21; shift >= 0; shift -= 7) {
    head.push_back(((text >> shift) & 0x7F) | (shift > 0 ? 0x80 : 0));
  }
  const uint8_t tail[] = {0, 0x90, 60, 100, 96, 0x80, 60, 64, 0, 0xFF, 0x2F, 0};
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, head.data(), head.size()),
            static_cast<ssize_t>(head.size()));
  ASSERT_EQ(ftruncate(fd, size), 0);
  ASSERT_EQ(pwrite(fd, tail, sizeof tail, size - off_t{sizeof tail}),
            static_cast<ssize_t>(sizeof tail));
  close(fd);
}

// A song of exactly 64 MiB is read to its last byte, from a file and from
// a pipe; a file one byte longer is refused before it is read (a stream
// one byte longer: DashIsStandardInputOrOutputAndDoubleDashEndsOptions).
TEST_F(CommandLineTest, SongOfExactly64MiBIsReadAndOneByteMoreIsNot) {
  const std::vector<uint8_t> bank = BankWriter().Lump();
  Put("BANK.OP2", std::string(bank.begin(), bank.end()));
  const off_t limit = off_t{64} << 20;
  const std::string from_file = "\"$CMF2INC\" --bank=BANK.OP2 BIG.MID OUT.INC";
  const std::string from_pipe =
      "cat BIG.MID | \"$CMF2INC\" --bank=BANK.OP2 - OUT.INC";
  // The listings of the same note after a short text.
  PutSparseMidiSong(Path("BIG.MID"), 100);
  std::string listings[2];
  for (int i = 0; i < 2; ++i) {
    const RunResult run = Shell(i == 0 ? from_file : from_pipe);
    ASSERT_EQ(run.status, 0) << run.err;
    listings[i] = Read("OUT.INC");
    EXPECT_NE(listings[i].find(std::string("\r\n; Converted CMF File: ") +
                               (i == 0 ? "BIG.MID" : "-") + "\r\n"),
              std::string::npos);
  }

  PutSparseMidiSong(Path("BIG.MID"), limit);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "file" : "pipe");
    std::filesystem::remove(Path("OUT.INC"));
    const RunResult run = Shell(i == 0 ? from_file : from_pipe);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Read("OUT.INC") == listings[i]);
  }

  PutSparseMidiSong(Path("BIG.MID"), limit + 1);
  std::filesystem::remove(Path("OUT.INC"));
  const RunResult file = Shell(from_file);
  EXPECT_EQ(file.status, 65);
  ExpectOneMessage(file.err, "BIG.MID",
                   "is larger than 64 MiB, more than any song can be; not "
                   "reading it");
  EXPECT_FALSE(std::filesystem::exists(Path("OUT.INC")));
}

// Each file is told by what it is to the run, and held to its own cap: a
// song is read whole, a bank at its offsets (a WAD of many lumps can pass
// 64 MiB), an output is a file.
TEST_F(CommandLineTest, MessagesTellEachFileByItsRole) {
  const std::vector<uint8_t> lump = BankWriter().Lump();
  const std::vector<uint8_t> midi =
      MidiSongWriter(0).Track().NoteOn(0, 0, 60).EndOfTrack(96).Bytes();
  Put("SONG.MID", std::string(midi.begin(), midi.end()));
  // Sparse WADs whose one lump, GENMIDI, lies past 64 MiB, and past 1 GiB.
  const auto put_wad = [&](const std::string& name, off_t lump_at) {
    const int fd = open(Path(name).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const off_t directory = lump_at + static_cast<off_t>(lump.size());
    std::vector<uint8_t> header = {'P', 'W', 'A', 'D', 1, 0, 0, 0};
    std::vector<uint8_t> entry;
    for (int shift = 0; shift < 32; shift += 8) {
      header.push_back(static_cast<uint8_t>(directory >> shift));
      entry.push_back(static_cast<uint8_t>(lump_at >> shift));
    }
    for (int shift = 0; shift < 32; shift += 8) {
      entry.push_back(static_cast<uint8_t>(lump.size() >> shift));
    }
    const std::string name8("GENMIDI", 8);  // its NUL included
    entry.insert(entry.end(), name8.begin(), name8.end());
    ASSERT_EQ(pwrite(fd, header.data(), header.size(), 0), 12);
    ASSERT_EQ(pwrite(fd, lump.data(), lump.size(), lump_at),
              static_cast<ssize_t>(lump.size()));
    ASSERT_EQ(pwrite(fd, entry.data(), entry.size(), directory), 16);
    close(fd);
  };
  put_wad("LARGE.WAD", off_t{100} << 20);
  put_wad("HUGE.WAD", off_t{1} << 30);
  Put("OUT.INC", kOldListing);
  const std::vector<uint8_t> long_number = MidiSongWriter(0)
                                               .Track()
                                               .Raw({0x81, 0x80, 0x80, 0x80, 0})
                                               .NoteOn(0, 0, 60)
                                               .Bytes();
  Put("LONG.MID", std::string(long_number.begin(), long_number.end()));
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  const std::string tty = ttyname(terminal);

  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;  // all of stderr
  };
  for (const Case& c : std::vector<Case>{
           {{"SONG.MID", "NEW.INC", "--bank=LARGE.WAD"}, 0, ""},
           {{"SONG.MID", "NEW.INC", "--bank=HUGE.WAD"},
            65,
            "cmf2inc: HUGE.WAD: is larger than 1 GiB, more than any bank can "
            "be; not reading it\n"},
           {{"SONG.MID", "NEW.INC", "--bank=" + tty},
            66,
            "cmf2inc: " + tty +
                ": is a terminal; give the bank as a file or on a pipe\n"},
           {{tty, "NEW.INC"},
            66,
            "cmf2inc: " + tty +
                ": is a terminal; give the song as a file or on a pipe\n"},
           {{"LONG.MID", "NEW.INC", "--bank=LARGE.WAD"},
            65,
            "cmf2inc: LONG.MID: not a valid MIDI file: a variable-length "
            "number of more than 4 bytes at offset 22 (track 1)\n"},
           // A file is said to be no folder however its name asks for one.
           {{"SONG.CMF", "OUT.INC/"},
            73,
            "cmf2inc: OUT.INC/: OUT.INC is not a folder\n"},
           {{"SONG.CMF", "SONG.CMF/NEW.INC"},
            73,
            "cmf2inc: SONG.CMF/NEW.INC: SONG.CMF is not a folder\n"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(std::filesystem::exists(Path("NEW.INC")), c.status == 0);
    EXPECT_EQ(Read("OUT.INC"), kOldListing);
    std::filesystem::remove(Path("NEW.INC"));
  }
  close(terminal);
  close(master);
}

TEST_F(CommandLineTest, HelpAndVersionNeedNoSong) {
  for (const char* option : {"--help", "-h"}) {
    const RunResult run = Run({option, "NO SUCH SONG"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with(
        "Usage: cmf2inc [OPTION]... SONG.CMF [LISTING.INC]\n"));
    // One line for each option.
    for (const char* name :
         {"\n  -s, --syntax=", "\n  -p, --prefix=", "\n      --clock ",
          "\n      --strict ", "\n  -h, --help ", "\n  -V, --version "}) {
      EXPECT_NE(run.out.find(name), std::string::npos) << name;
    }
  }
  for (const char* option : {"--version", "-V"}) {
    const RunResult run = Run({option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "cmf2inc " CMF2INC_VERSION "\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"SONG.CMF"});
}

TEST_F(CommandLineTest, DashIsStandardInputOrOutputAndDoubleDashEndsOptions) {
  const std::string expected = ExpectedListing(DemoSong(), "-");
  const RunResult from_stdin = Shell("\"$CMF2INC\" - LISTING.INC < SONG.CMF");
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_EQ(from_stdin.err, "");
  EXPECT_EQ(Read("LISTING.INC"), expected);

  const RunResult to_stdout = Run({"SONG.CMF", "-"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, ExpectedListing(DemoSong(), "SONG.CMF"));

  // A pipe is read whole first; a stream longer than any song is refused.
  const RunResult piped = Shell("cat SONG.CMF | \"$CMF2INC\" - OUT.INC");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(Read("OUT.INC"), expected);
  const RunResult endless =
      Shell("head -c 67108865 /dev/zero | \"$CMF2INC\" - ENDLESS.INC");
  EXPECT_EQ(endless.status, 66);
  EXPECT_EQ(endless.err,
            "cmf2inc: standard input: holds more than 64 MiB, more than any "
            "song; not reading it\n");
  EXPECT_FALSE(std::filesystem::exists(Path("ENDLESS.INC")));

  Put("-dash.cmf", DemoSong());
  const RunResult dashed = Run({"--", "-dash.cmf", "DASH.INC"});
  EXPECT_EQ(dashed.status, 0);
  EXPECT_EQ(Read("DASH.INC"), ExpectedListing(DemoSong(), "-dash.cmf"));
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"SONG.CMF", "LISTING.INC", "OUT.INC",
                                   "-dash.cmf", "DASH.INC"}));
}

TEST_F(CommandLineTest, FileThatIsNoSongIsRefused) {
  std::string random(1000, '\0');
  for (size_t i = 0; i < random.size(); ++i) {
    random[i] = static_cast<char>((i * 7919 + 13) % 251);
  }
  Put("OLD.INC", kOldListing);
  for (const std::string& file :
       {std::string(), std::string("just some text\n"), std::string("MTh"),
        random}) {
    Put("FILE", file);
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"FILE"}, {"FILE", "OLD.INC"}, {"FILE", "NEW.INC"}}) {
      const RunResult run = Run(arguments);
      EXPECT_EQ(run.status, 65);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                "cmf2inc: FILE: not a CMF song nor a MIDI file (it begins "
                "with neither \"CTMF\" nor \"MThd\")\n");
      EXPECT_EQ(Read("OLD.INC"), kOldListing);
      EXPECT_EQ(Entries(),
                (std::set<std::string>{"SONG.CMF", "FILE", "OLD.INC"}));
    }
  }
}

// A MIDI song is converted with the bank's instruments; without a bank,
// with a bank that is none, or as a MIDI file the converter cannot take, it
// is refused with one message about the file at fault.
TEST_F(CommandLineTest, MidiSongNeedsABankAndIsToldFromItsSignature) {
  const std::vector<uint8_t> bank = BankWriter().Lump();
  Put("BANK.OP2", std::string(bank.begin(), bank.end()));
  const std::vector<uint8_t> wad = BankWriter::Wad(bank);
  Put("BANK.WAD", std::string(wad.begin(), wad.end()));
  const std::vector<uint8_t> midi = MidiSongWriter(0)
                                        .Track()
                                        .Program(0, 0, 20)
                                        .NoteOn(0, 0, 60)
                                        .NoteOn(96, 0, 60, 0)
                                        .EndOfTrack(0)
                                        .Bytes();
  Put("SONG.MID", std::string(midi.begin(), midi.end()));
  const std::vector<uint8_t> format2 =
      MidiSongWriter(2).Track().EndOfTrack(0).Bytes();
  Put("FORMAT2.MID", std::string(format2.begin(), format2.end()));
  Put("TEXT", "just some text\n");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string file;  // the message's; none for a run that completes
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {{"SONG.MID", "OUT.INC", "--bank=BANK.OP2"}, 0, "", ""},
           {{"--bank", "BANK.WAD", "SONG.MID", "OUT.INC"}, 0, "", ""},
           {{"SONG.MID", "OUT.INC", "--bank=NONE"},
            66,
            "NONE",
            "No such file or directory"},
           {{"SONG.MID", "OUT.INC", "--bank=TEXT"},
            65,
            "TEXT",
            "not a bank: it is none of the formats read"},
           {{"SONG.MID", "OUT.INC", "--bank=SONG.CMF"},
            65,
            "SONG.CMF",
            "not a bank"},
           {{"FORMAT2.MID", "OUT.INC", "--bank=BANK.OP2"},
            65,
            "FORMAT2.MID",
            "format 2 (independent patterns), which is not converted"},
           {{"SONG.MID", "BANK.WAD", "--bank=BANK.WAD"},
            73,
            "BANK.WAD",
            "is a WAD file; not replacing it"},
           {{"SONG.CMF", "SONG.MID"},
            73,
            "SONG.MID",
            "is a MIDI song; not replacing it"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::filesystem::remove(Path("OUT.INC"));
    const RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      // A MIDI song's listing is fitted: it keeps the releases.
      ExpectSoundListing(
          Read("OUT.INC"),
          c.arguments[0] == "--bank" ? c.arguments[2] : c.arguments[0],
          /*releases=*/true);
    } else {
      ExpectOneMessage(run.err, c.file, c.reason);
      EXPECT_FALSE(std::filesystem::exists(Path("OUT.INC")));
    }
  }
  EXPECT_EQ(Read("SONG.MID"), std::string(midi.begin(), midi.end()));
  EXPECT_EQ(Read("BANK.WAD"), std::string(wad.begin(), wad.end()));

  // Without --bank, the first installed bank: Debian's freedoom, told in a
  // note that --strict does not refuse.
  for (const char* strict : {"--fit", "--strict"}) {
    const RunResult run = Run({"SONG.MID", "OUT.INC", strict});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "cmf2inc: SONG.MID: note: no --bank given: the song plays with "
              "the bank /usr/share/games/doom/freedoom2.wad (WAD, GENMIDI "
              "lump)\n");
    ExpectSoundListing(Read("OUT.INC"), "SONG.MID", /*releases=*/true);
  }

  // The clock of the listing is the MIDI clock.
  for (const auto& [option, clock] :
       std::vector<std::pair<std::string, std::string>>{
           {"--midi-clock=140", "140"}, {"--midi-clock=1000", "1000"}}) {
    const RunResult run =
        Run({"SONG.MID", "--bank=BANK.OP2", "--clock", option});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("CMF_TicksPerSecond = " + clock + "\r\n"),
              std::string::npos);
  }
  for (const char* clock : {"0", "65536", "fast"}) {
    const RunResult run = Run(
        {"SONG.MID", "--bank=BANK.OP2", "--midi-clock=" + std::string(clock)});
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find("is not a clock from 1 to 65535"),
              std::string::npos);
  }
}

// Channels are numbered 1 to 16 as MIDI tools number them, and a MIDI
// song's drum channel, channel 10, is named as such; a CMF song's channel
// 10 is a channel like any other.
TEST_F(CommandLineTest, MessagesNumberTheChannelsFromOneAndNameTheDrums) {
  const std::vector<uint8_t> bank = BankWriter().Lump();
  Put("BANK.OP2", std::string(bank.begin(), bank.end()));
  // Fifteen programs of two notes each, and one drum note: the drum's
  // instrument is the sixteenth program, which no voice can load.
  MidiSongWriter midi(0);
  midi.Track();
  for (int program = 0; program < 15; ++program) {
    midi.Program(0, 0, program);
    for (int n = 0; n < 2; ++n) midi.NoteOn(0, 0, 60).NoteOn(24, 0, 60, 0);
  }
  const std::vector<uint8_t> drums =
      midi.NoteOn(0, 9, 36).NoteOn(24, 9, 36, 0).EndOfTrack(0).Bytes();
  Put("SONG.MID", Text(drums));
  Put("SONG.CMF", Text(CmfSongWriter()
                           .Instrument(kPiano)
                           .Program(0, 9, 20)
                           .NoteOn(0, 9, 60)
                           .NoteOff(12, 9, 60)
                           .EndOfTrack(0)
                           .Bytes()));
  for (const auto& [arguments, message] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"SONG.MID", "--bank=BANK.OP2", "OUT.INC"},
            "cmf2inc: SONG.MID: warning: channel 10 (drums): 1 note left out "
            "(1 on a program past the 15 with the most notes, of the 16 its "
            "notes use)\n"},
           {{"SONG.CMF", "OUT.INC"},
            "cmf2inc: SONG.CMF: warning: channel 10: 1 note left out (1 on a "
            "program of 15 or more, which no voice can load); --fit can put "
            "1 such note in the listing\n"},
       }) {
    SCOPED_TRACE(arguments[0]);
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, message);
  }
}

// -v tells in one line, after the warnings, how much of the song the
// listing plays; the listing is the same as without it.
TEST_F(CommandLineTest, VerboseTellsWhatTheListingPlaysInOneLine) {
  const std::string demo = ExpectedListing(DemoSong(), "SONG.CMF");
  const RunResult plain = Run({"-v", "SONG.CMF"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, demo);
  EXPECT_EQ(plain.err,
            "cmf2inc: SONG.CMF: the listing plays 44 of 44 notes (100 %)\n");

  // Voice 0's note is in no block, channel 2's on program 20 left out.
  Put("LOSSES.CMF", Text(CmfSongWriter()
                             .Instrument(kPiano)
                             .Program(0, 0, 12)
                             .NoteOn(0, 0, 60)
                             .NoteOn(0, 1, 62)
                             .Program(0, 2, 20)
                             .NoteOn(0, 2, 64)
                             .EndOfTrack(6)
                             .Bytes()));
  const RunResult lossy = Run({"LOSSES.CMF", "OUT.INC", "--verbose"});
  EXPECT_EQ(lossy.status, 0);
  EXPECT_EQ(lossy.err,
            "cmf2inc: LOSSES.CMF: warning: voice 0 ends on program 12, so its "
            "1 note is in no data block\n"
            "cmf2inc: LOSSES.CMF: warning: channel 3: 1 note left out (1 on a "
            "program of 15 or more, which no voice can load); --fit can put 2 "
            "such notes in the listing\n"
            "cmf2inc: LOSSES.CMF: the listing plays 1 of 3 notes (33 %); 2 "
            "left out: 1 on a program of 15 or more, 1 in no data block\n");
  // A run that writes no listing tells nothing of one.
  const RunResult refused = Run({"LOSSES.CMF", "-v", "--strict"});
  EXPECT_EQ(refused.status, 65);
  EXPECT_EQ(refused.err.find("plays"), std::string::npos) << refused.err;

  // A MIDI song's notes that the bank has no instrument for are among the
  // song's: drum note 90 is outside the GENMIDI bank's 35 to 81.
  const std::vector<uint8_t> bank = BankWriter().Lump();
  Put("BANK.OP2", std::string(bank.begin(), bank.end()));
  Put("SONG.MID", Text(MidiSongWriter(0)
                           .Track()
                           .NoteOn(0, 0, 60)
                           .NoteOn(0, 9, 90)
                           .NoteOn(96, 0, 60, 0)
                           .EndOfTrack(0)
                           .Bytes()));
  const RunResult midi = Run({"-v", "--bank=BANK.OP2", "SONG.MID", "OUT.INC"});
  EXPECT_EQ(midi.status, 0);
  EXPECT_EQ(midi.err,
            "cmf2inc: SONG.MID: warning: 1 drum note outside 35 to 81, which "
            "the bank has no instrument for, left out\n"
            "cmf2inc: SONG.MID: the listing plays 1 of 2 notes (50 %); 1 left "
            "out: 1 without an instrument in the bank\n");
}

// --bank lends a fitted CMF song the instruments of the programs it has no
// record for; where it gives the listing nothing, a note says why (a note,
// not a warning: nothing is lost, and --strict does not refuse it). So for
// --bank-number without --bank and --midi-clock, which a CMF song never
// reads.
TEST_F(CommandLineTest, BankAndClockForACmfSongAreToldWhereNotUsed) {
  const std::vector<uint8_t> bank = BankWriter().Lump();
  Put("BANK.OP2", std::string(bank.begin(), bank.end()));
  // One record, and a note on program 20, which the bank lends.
  Put("LENT.CMF", Text(CmfSongWriter()
                           .Instrument(kPiano)
                           .NoteOn(0, 0, 60)
                           .Program(0, 1, 20)
                           .NoteOn(0, 1, 64)
                           .EndOfTrack(12)
                           .Bytes()));
  const std::string not_fitted =
      "cmf2inc: SONG.CMF: note: --bank is not used: a CMF song plays its own "
      "records (with --fit, the bank gives the programs it has no record "
      "for)\n";
  const std::string every_record =
      "cmf2inc: SONG.CMF: note: --bank is not used: no note of the listing "
      "plays one of its instruments (it gives only the programs the song "
      "has no record for)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           // Without --fit the bank is not even opened.
           {{"SONG.CMF", "--bank=NONE"}, not_fitted},
           {{"--strict", "SONG.CMF", "--bank=BANK.OP2"}, not_fitted},
           {{"--fit", "SONG.CMF", "--bank=BANK.OP2"}, every_record},
           {{"--fit", "--strict", "LENT.CMF", "--bank=BANK.OP2"}, ""},
           {{"SONG.CMF", "--bank-number=2", "--bank=NONE"}, not_fitted},
           {{"--strict", "SONG.CMF", "--bank-number=2", "--midi-clock=100"},
            "cmf2inc: SONG.CMF: note: --bank-number is not used: a CMF song "
            "reads a bank only where --bank gives one\n"
            "cmf2inc: SONG.CMF: note: --midi-clock is not used: a CMF song "
            "plays at the clock its header gives\n"},
           {{"SONG.CMF", "--bank-number=0", "--midi-clock=140"}, ""},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(run.out.empty());
  }
}

TEST_F(CommandLineTest, OptionsReachTheListing) {
  ListingStyle style;
  style.syntax = &kGasSyntax;
  style.symbols = SymbolNames("Tune_");
  style.clock_symbol = true;
  style.releases = true;
  const std::string song = DemoSong();
  const std::string expected =
      ConvertBytes(std::vector<uint8_t>(song.begin(), song.end()), "SONG.CMF",
                   style)
          .listing;
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"-s", "gas", "-p", "Tune_", "--clock", "--releases", "SONG.CMF",
            "OUT.INC"},
           {"SONG.CMF", "--releases", "--clock", "--syntax", "gas", "OUT.INC",
            "--prefix=Tune_"},
           {"-sgas", "-pTune_", "--clock", "SONG.CMF", "OUT.INC",
            "--releases"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    std::filesystem::remove(Path("OUT.INC"));
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Read("OUT.INC"), expected);
  }
}

// The extensions' options reach the listing, wherever they stand; a loop
// point must lie before the song's end, and a CMF song has no loop marks.
TEST_F(CommandLineTest, ExtensionsReachTheListingAndALoopMustLieInTheSong) {
  CmfSongWriter writer;
  writer.Instrument(kPiano).Controller(0, 0, 0x67, 1).Program(0, 12, 0);
  for (int n = 0; n < 24; ++n) {
    writer.NoteOn(n == 0 ? 0 : 12, n % 2 ? 12 : 0, n % 2 ? 38 : 50 + n % 5);
  }
  const std::vector<uint8_t> song = writer.EndOfTrack(12).Bytes();
  Put("DRUMS.CMF", Text(song));
  // 96 ticks a second: 1.5 s is step 24.
  // --rhythm converts as --fit does: releases and volumes kept.
  ListingStyle style;
  style.releases = true;
  const std::string expected =
      ConvertBytes(song, "DRUMS.CMF", style,
                   {.dynamics = VelocityCurve::kCmfDriver,
                    .rhythm = true,
                    .loop = LoopPoint{.count = 24},
                    .voices = 0x03E})
          .listing;
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--rhythm", "--loop=0:01.5", "--voices=1-5", "DRUMS.CMF",
            "OUT.INC"},
           {"DRUMS.CMF", "--voices", "1,2-5", "OUT.INC", "--loop=1.5",
            "--rhythm"},
           {"--loop", "step:24", "--rhythm", "DRUMS.CMF", "--voices=5,1-4",
            "OUT.INC"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    std::filesystem::remove(Path("OUT.INC"));
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Read("OUT.INC"), expected);
  }
  Put("OUT.INC", kOldListing);
  struct Case {
    std::string loop;
    std::string message;
  };
  for (const Case& c : {
           Case{"--loop=3",
                "the loop point, step 48 (3.00 s), is not before "
                "the song's end at step 48 (3.00 s)"},
           Case{"--loop=marks",
                "--loop=marks: a CMF song has no loop marks (its marker "
                "controller 66h tells no loop); give the loop point as a time "
                "or a step"},
       }) {
    const RunResult run = Run({c.loop, "DRUMS.CMF", "OUT.INC"});
    EXPECT_EQ(run.status, 65);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cmf2inc: DRUMS.CMF: " + c.message + "\n");
    EXPECT_EQ(Read("OUT.INC"), kOldListing);
  }
}

// --fit keeps the releases and the velocities' volumes; --no-releases and
// --no-dynamics take them away (the listing --fit made before), and of
// --releases and --no-releases the last one counts. The default listing
// stays as it was, whatever --no-dynamics says.
TEST_F(CommandLineTest, FitKeepsReleasesAndVolumesUnlessToldNot) {
  const std::vector<uint8_t> song = CmfSongWriter()
                                        .Instrument(kPiano)
                                        .NoteOn(0, 0, 60, 127)
                                        .NoteOff(6, 0, 60)
                                        .NoteOn(6, 0, 62, 40)
                                        .NoteOff(6, 0, 62)
                                        .EndOfTrack(12)
                                        .Bytes();
  Put("VELOCITIES.CMF", Text(song));
  const auto listing = [&song](bool releases, ConversionOptions options) {
    ListingStyle style;
    style.releases = releases;
    return ConvertBytes(song, "VELOCITIES.CMF", style, options).listing;
  };
  const std::string as_written =
      listing(true, {.fit = true, .dynamics = VelocityCurve::kCmfDriver});
  const std::string old_fit = listing(false, {.fit = true});
  EXPECT_NE(as_written.find(",090h"), std::string::npos);
  EXPECT_NE(as_written, listing(true, {.fit = true}));
  for (const auto& [arguments, expected] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--fit"}, as_written},
           {{"--fit", "--no-releases", "--releases"}, as_written},
           {{"--fit", "--no-releases", "--no-dynamics"}, old_fit},
           {{"--fit", "--no-dynamics"}, listing(true, {.fit = true})},
           {{"--releases", "--fit", "--no-releases"},
            listing(false,
                    {.fit = true, .dynamics = VelocityCurve::kCmfDriver})},
           {{"--no-dynamics"}, listing(false, {})},
           {{}, listing(false, {})},
       }) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    std::vector<std::string> run_arguments = arguments;
    run_arguments.insert(run_arguments.end(), {"VELOCITIES.CMF", "OUT.INC"});
    const RunResult run = Run(run_arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Read("OUT.INC"), expected);
  }
}

TEST_F(CommandLineTest, SongIsNeverReplacedByAListing) {
  Put("B.CMF", DemoSong());
  ASSERT_EQ(symlink("B.CMF", Path("LINK.INC").c_str()), 0);
  for (const char* target : {"B.CMF", "LINK.INC"}) {
    const RunResult run = Run({"SONG.CMF", target});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.err, "cmf2inc: " + std::string(target) +
                           ": is a CMF song; not replacing it\n");
    EXPECT_EQ(Read("B.CMF"), DemoSong());
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"SONG.CMF", "B.CMF", "LINK.INC"}));
  }
}

TEST_F(CommandLineTest, StrictTurnsEveryWarningIntoAnErrorUnlessAccepted) {
  // Voice 0 ends on program 12: its notes are in no block.
  Put("WARNED.CMF", Text(CmfSongWriter()
                             .Instrument(kPiano)
                             .Program(0, 0, 12)
                             .NoteOn(0, 0, 60)
                             .EndOfTrack(6)
                             .Bytes()));
  Put("OLD.INC", kOldListing);
  const std::string error =
      "cmf2inc: WARNED.CMF: voice 0 ends on program 12, so its 1 note is in "
      "no data block; --fit can put 1 such note in the listing (--strict; "
      "--accept=no-block lets it pass)\n";
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--strict", "WARNED.CMF"},
           {"WARNED.CMF", "OLD.INC", "--strict"},
           {"--strict", "WARNED.CMF", "NEW.INC"}}) {
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.status, 65);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, error);
    EXPECT_EQ(Read("OLD.INC"), kOldListing);
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"SONG.CMF", "WARNED.CMF", "OLD.INC"}));
  }
  // Without warnings the listing is the same as without --strict.
  const RunResult clean = Run({"--strict", "SONG.CMF"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(clean.out, ExpectedListing(DemoSong(), "SONG.CMF"));
  const RunResult named = Run({"--strict", "SONG.CMF", "OLD.INC"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(Read("OLD.INC"), ExpectedListing(DemoSong(), "SONG.CMF"));

  // Losses the user knows are let through by their kinds: a warning fails
  // the run unless --accept names every kind it tells of.
  const std::string song = Text(CmfSongWriter()
                                    .Instrument(kPiano)
                                    .Program(0, 0, 12)
                                    .NoteOn(0, 0, 60)
                                    .Program(0, 1, 20)
                                    .NoteOn(0, 1, 62)
                                    .Program(0, 1, 1)
                                    .NoteOn(0, 1, 200)
                                    .EndOfTrack(6)
                                    .Bytes());
  Put("LOSSES.CMF", song);
  const std::string no_block =
      "voice 0 ends on program 12, so its 1 note is in no data block";
  const std::string channel =
      "channel 2: 2 notes left out (1 on a program of 15 or more, which no "
      "voice can load; 1 with a note number of 128 or more); --fit can put "
      "2 such notes in the listing";
  const auto warning = [](const std::string& text) {
    return "cmf2inc: LOSSES.CMF: warning: " + text + "\n";
  };
  const auto refused = [](const std::string& text, const std::string& kinds) {
    return "cmf2inc: LOSSES.CMF: " + text + " (--strict; --accept=" + kinds +
           " lets it pass)\n";
  };
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"--strict"},
            65,
            refused(no_block, "no-block") +
                refused(channel, "program,high-note")},
           {{"--strict", "--accept=no-block,program"},
            65,
            warning(no_block) + refused(channel, "program,high-note")},
           {{"--accept=high-note", "--strict", "--accept=program,no-block"},
            0,
            warning(no_block) + warning(channel)},
           {{"--accept=no-block"}, 0, warning(no_block) + warning(channel)},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"LOSSES.CMF", "NEW.INC"});
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    if (c.status == 0) {
      EXPECT_EQ(Read("NEW.INC"), ExpectedListing(song, "LOSSES.CMF"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(Path("NEW.INC")));
    }
    std::filesystem::remove(Path("NEW.INC"));
  }
}

TEST_F(CommandLineTest, SongTooLongForTheScoreCodeLeavesNoListing) {
  struct Case {
    const char* what;
    std::string song;
    std::vector<std::string> told;  // the limit and where it was passed
  };
  const Case cases[] = {
      {"score bytes",
       ScoreTooLongSong(),
       {"limit of 65521 bytes at tick ", "(offset "}},
      {"ticks",
       TimeTooLongSong(),
       {"offset 56 ", "tick 134217727", "limit of 134217726 ticks"}},
  };
  Put("OLD.INC", kOldListing);
  for (const Case& c : cases) {
    Put("SONG.CMF", c.song);
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"SONG.CMF"}, {"SONG.CMF", "NEW.INC"}, {"SONG.CMF", "OLD.INC"}}) {
      SCOPED_TRACE(c.what + (" to " + arguments.back()));
      const RunResult run = Run(arguments);
      EXPECT_EQ(run.status, 65);
      EXPECT_EQ(run.out, "");
      for (const std::string& told : c.told) {
        ExpectOneMessage(run.err, "SONG.CMF", told);
      }
      EXPECT_EQ(Read("OLD.INC"), kOldListing);
      EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "OLD.INC"}));
    }
  }
}

TEST_F(CommandLineTest, InputThatCannotBeReadAsAFileIsRefused) {
  struct Case {
    std::string input;
    std::string reason;
    bool piped;
  };
  const Case cases[] = {
      {"MISSING.CMF", std::strerror(ENOENT), false},
      {"FOLDER", std::strerror(EISDIR), false},
  };
  ASSERT_TRUE(std::filesystem::create_directory(Path("FOLDER")));
  ASSERT_EQ(mkfifo(Path("FIFO.CMF").c_str(), 0644), 0);
  Put("OLD.INC", kOldListing);
  const std::set<std::string> before = Entries();
  for (const Case& c : cases) {
    for (const std::string listing : {"", "NEW.INC", "OLD.INC"}) {
      SCOPED_TRACE(c.input + " to " + listing);
      RunOptions options;
      if (c.piped) options.stdin_text = DemoSong();
      const RunResult run = Run({c.input, listing}, options);
      EXPECT_EQ(run.status, 66);
      EXPECT_EQ(run.out, "");
      ExpectOneMessage(run.err, c.input, c.reason);
      EXPECT_EQ(Read("OLD.INC"), kOldListing);
      EXPECT_EQ(Entries(), before);
    }
  }
  // A FIFO with no writer is not waited on: it reads as empty.
  const RunResult fifo = Run({"FIFO.CMF", "NEW.INC"});
  EXPECT_EQ(fifo.status, 65);
  ExpectOneMessage(fifo.err, "FIFO.CMF", "not a CMF song");
  EXPECT_EQ(Entries(), before);
}

TEST_F(CommandLineTest, ListingThatCannotBeCreatedIsRefusedBeforeConverting) {
  struct Case {
    std::string listing;
    std::string reason;
  };
  const Case cases[] = {
      // A missing folder is named, not told as a missing file, as a song
      // is; so is a file on the way, and the folder a link leads to.
      {"MISSING/LISTING.INC", "the folder MISSING does not exist"},
      {"FOLDER/MISSING/DEEPER/LISTING.INC",
       "the folder FOLDER/MISSING/DEEPER does not exist"},
      {"TO_MISSING", "the folder FOLDER/MISSING does not exist"},
      {"SONG.CMF/LISTING.INC", "SONG.CMF is not a folder"},
      {"FOLDER", std::strerror(EISDIR)},
      {"FOLDER/", std::strerror(EISDIR)},
      {"MISSING/", "the folder MISSING does not exist"},
      {"/dev/fd/987", std::strerror(EBADF)},  // a descriptor not open
  };
  ASSERT_TRUE(std::filesystem::create_directory(Path("FOLDER")));
  ASSERT_EQ(symlink("FOLDER/MISSING/LISTING.INC", Path("TO_MISSING").c_str()),
            0);
  const std::set<std::string> before = Entries();
  // The song that would stop later shows the listing is checked first.
  for (const std::string& song : {DemoSong(), UnhandledEventSong()}) {
    Put("SONG.CMF", song);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.listing);
      const RunResult run = Run({"SONG.CMF", c.listing});
      EXPECT_EQ(run.status, 73);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "cmf2inc: " + c.listing + ": " + c.reason + "\n");
      EXPECT_EQ(Entries(), before);
      EXPECT_TRUE(std::filesystem::is_empty(Path("FOLDER")));
    }
  }
}

TEST_F(CommandLineTest, ClosedStdoutIsRefusedAsTheListing) {
  for (const std::string listing : {"", "/dev/stdout"}) {
    SCOPED_TRACE(listing);
    const RunResult run = Shell("\"$CMF2INC\" SONG.CMF '" + listing + "' >&-");
    EXPECT_EQ(run.status, 73);
    ExpectOneMessage(run.err, listing.empty() ? "standard output" : listing,
                     std::strerror(EBADF));
    EXPECT_EQ(Entries(), std::set<std::string>{"SONG.CMF"});
  }
}

TEST_F(CommandLineTest, ListingThatIsTheInputIsRefused) {
  ASSERT_EQ(link(Path("SONG.CMF").c_str(), Path("HARD.INC").c_str()), 0);
  ASSERT_EQ(symlink("SONG.CMF", Path("SOFT.INC").c_str()), 0);
  ASSERT_EQ(symlink("SONG.CMF", Path("SOFT.CMF").c_str()), 0);
  const int appending =
      open(Path("SONG.CMF").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appending, 0);
  struct Case {
    std::string input;
    std::string listing;
    int stdout_fd;
  };
  const Case cases[] = {
      {"SONG.CMF", "SONG.CMF", -1},
      {"SONG.CMF", "./SONG.CMF", -1},
      {"SONG.CMF", Path("SONG.CMF"), -1},
      {"SONG.CMF", "HARD.INC", -1},
      {"SONG.CMF", "SOFT.INC", -1},
      {"SOFT.CMF", "SONG.CMF", -1},
      // As in `cmf2inc SONG.CMF /dev/stdout >> SONG.CMF`.
      {"SONG.CMF", "/dev/stdout", appending},
      {"SONG.CMF", "", appending},
  };
  const std::set<std::string> before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " to " + c.listing);
    const RunResult run = Run({c.input, c.listing}, StdoutTo(c.stdout_fd));
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.out, "");
    ExpectOneMessage(run.err, c.listing.empty() ? "standard output" : c.listing,
                     "input");
    EXPECT_EQ(Read("SONG.CMF"), DemoSong());
    EXPECT_EQ(Entries(), before);
  }
  close(appending);
}

TEST_F(CommandLineTest, FailedWriteIsReportedAndKeepsTheOldListing) {
  const std::string full_device = Device("full", 7);
  if (full_device.empty()) GTEST_SKIP() << "cannot make a device node";
  const int full = open(full_device.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  struct Case {
    std::string listing;
    std::string named;  // how the message names it
    RunOptions options;
  };
  const Case cases[] = {
      {full_device, full_device, {}},
      {"", "standard output", StdoutTo(full)},
      // A file size limit fails the write to a regular file, even for root.
      {"OLD.INC", "OLD.INC", WithFileSizeLimit(1000)},
  };
  Put("OLD.INC", kOldListing);
  const std::set<std::string> before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const RunResult run = Run({"SONG.CMF", c.listing}, c.options);
    EXPECT_EQ(run.status, 74);
    EXPECT_EQ(run.out, "");
    ExpectOneMessage(
        run.err, c.named,
        c.named == "OLD.INC" ? std::strerror(EFBIG) : std::strerror(ENOSPC));
    EXPECT_EQ(Read("OLD.INC"), kOldListing);
    EXPECT_EQ(Entries(), before);
  }
  close(full);
}

TEST_F(CommandLineTest, ReadErrorIsReportedAndLeavesNoListing) {
  // Our own memory file opens and seeks, but offset 0 is never mapped, so
  // reading there fails with EIO rather than ending.
  const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (memory < 0) GTEST_SKIP() << "no /proc/self/mem";
  char byte;
  const bool eio = pread(memory, &byte, 1, 0) < 0 && errno == EIO;
  close(memory);
  if (!eio) GTEST_SKIP() << "reading /proc/self/mem at 0 does not fail";

  Put("OLD.INC", kOldListing);
  const std::set<std::string> before = Entries();
  for (const std::string listing : {"", "NEW.INC", "OLD.INC"}) {
    SCOPED_TRACE(listing);
    const RunResult run = Run({"/proc/self/mem", listing});
    EXPECT_EQ(run.status, 74);
    EXPECT_EQ(run.out, "");
    ExpectOneMessage(run.err, "/proc/self/mem", std::strerror(EIO));
    EXPECT_EQ(Read("OLD.INC"), kOldListing);
    EXPECT_EQ(Entries(), before);
  }
}

TEST_F(CommandLineTest, WarningsFollowOnlyACompletedRun) {
  struct Case {
    const char* what;
    std::string song;
    std::string warning;
  };
  const Case cases[] = {
      {"header cut short", DemoSong().substr(0, 30), "ends inside the header"},
      {"event cut short",
       Text(CmfSongWriter().NoteOn(0, 0, 60).Raw({12, 0x80}).Bytes()),
       "ends inside an event"},
      {"voice on program 5",
       Text(CmfSongWriter()
                .Program(0, 0, 5)
                .NoteOn(0, 0, 60)
                .NoteOff(12, 0, 60)
                .EndOfTrack(0)
                .Bytes()),
       "ends on program 5, so its 1 note is in no data block"},
      {"program no voice can load",
       Text(CmfSongWriter()
                .Program(0, 3, 20)
                .NoteOn(0, 3, 60)
                .NoteOff(12, 3, 60)
                .NoteOn(0, 3, 62)
                .EndOfTrack(6)
                .Bytes()),
       "channel 4: 2 notes left out"},
  };
  const std::string full_device = Device("full", 7);
  if (full_device.empty()) GTEST_SKIP() << "cannot make a device node";
  Put("OLD.INC", kOldListing);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("SONG.CMF", c.song);
    const RunResult run = Run({"SONG.CMF", "LISTING.INC"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    ExpectOneMessage(run.err, "SONG.CMF", "warning: ");
    EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    EXPECT_EQ(Read("LISTING.INC"), ExpectedListing(c.song, "SONG.CMF"));
    ExpectSoundListing(Read("LISTING.INC"), "SONG.CMF");

    const RunResult failed = Run({"SONG.CMF", full_device});
    EXPECT_EQ(failed.status, 74);
    ExpectOneMessage(failed.err, full_device, std::strerror(ENOSPC));
  }

  // A song that would warn but stops on an unhandled event.
  Put("SONG.CMF", Text(CmfSongWriter()
                           .Program(0, 0, 5)
                           .NoteOn(0, 0, 60)
                           .Program(0, 3, 20)
                           .NoteOn(0, 3, 60)
                           .Raw({12, 0xE0, 0x00, 0x40})
                           .Bytes()));
  const RunResult stopped = Run({"SONG.CMF", "OLD.INC"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err,
            "cmf2inc: SONG.CMF: unhandled event 0xE0 (pitch bend) at offset "
            "56, tick 12; --fit passes over such events\n");
  EXPECT_EQ(Read("OLD.INC"), kOldListing);
}

TEST_F(CommandLineTest, ControlCharactersInNamesShowAsQuestionMarks) {
  // C1 controls too, as UTF-8 (CSI) or as raw bytes; other bytes, such as
  // those of UTF-8, stay as they are.
  const std::string input = "a\tb\x1b[1m\x7f\r\nc\xc3\xa9\xc2\x9b\x9b.cmf";
  const std::string shown = "a?b?[1m???c\xc3\xa9??.cmf";
  Put(input, DemoSong());
  const RunResult run = Run({input, "LISTING.INC"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string listing = Read("LISTING.INC");
  ExpectSoundListing(listing, shown);
  EXPECT_EQ(listing.find('\t'), std::string::npos);

  const RunResult missing_input = Run({"no\nsuch.cmf", "LISTING.INC"});
  EXPECT_EQ(missing_input.status, 66);
  ExpectOneMessage(missing_input.err, "no?such.cmf", std::strerror(ENOENT));

  const RunResult missing_folder = Run({input, "no\x1b/LISTING.INC"});
  EXPECT_EQ(missing_folder.status, 73);
  EXPECT_EQ(missing_folder.err,
            "cmf2inc: no?/LISTING.INC: the folder no? does not exist\n");

  Put("CUT.CMF", DemoSong().substr(0, 30));
  ASSERT_EQ(symlink("CUT.CMF", Path(input + ".cut").c_str()), 0);
  const RunResult warned = Run({input + ".cut", "LISTING.INC"});
  EXPECT_EQ(warned.status, 0);
  ExpectOneMessage(warned.err, shown + ".cut", "warning: ");
  ExpectSoundListing(Read("LISTING.INC"), shown + ".cut");
}

TEST_F(CommandLineTest, LongNamesAreUsedWhole) {
  const std::string input = std::string(120, 's') + ".cmf";
  const std::string listing = std::string(120, 'l') + ".inc";
  Put(input, DemoSong());
  const RunResult run = Run({input, listing});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Read(listing), ExpectedListing(DemoSong(), input));
  ExpectSoundListing(Read(listing), input);
  EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", input, listing}));

  // Cut to 79 characters, this name would be the existing input above.
  const std::string missing = input + ".missing";
  const RunResult refused = Run({missing});
  EXPECT_EQ(refused.status, 66);
  ExpectOneMessage(refused.err, missing, std::strerror(ENOENT));
}

TEST_F(CommandLineTest, DescriptorNamesAreWrittenAtTheirOwnOffset) {
  const std::string listing = ExpectedListing(DemoSong(), "SONG.CMF");
  // Every spelling of a descriptor's name, and links to them. $$ is the
  // shell, whose descriptor is the program's too.
  ASSERT_EQ(symlink("/dev/fd/1", Path("TO_FD").c_str()), 0);
  ASSERT_EQ(symlink("/dev/stdout", Path("TO_STDOUT").c_str()), 0);
  ASSERT_EQ(symlink("TO_STDOUT", Path("TO_LINK").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd//1", Path("TO_SPELLING").c_str()), 0);
  struct Case {
    std::string name;
    int fd;
    std::string song;
    std::string text;  // what the run adds between "before" and "done"
    int status;
  };
  const Case cases[] = {
      {"", 1, DemoSong(), listing, 0},
      {"/dev/stdout", 1, DemoSong(), listing, 0},
      {"/proc/self/fd/1", 1, DemoSong(), listing, 0},
      {"/dev/fd/1", 1, DemoSong(), listing, 0},
      {"/dev/./fd/1", 1, DemoSong(), listing, 0},
      {"/dev//fd/1", 1, DemoSong(), listing, 0},
      {"/proc/self/fd//1", 1, DemoSong(), listing, 0},
      {"/proc/thread-self/fd/1", 1, DemoSong(), listing, 0},
      {"/proc/$$/fd/1", 1, DemoSong(), listing, 0},
      {"/proc/$$/task/$$/fd/1", 1, DemoSong(), listing, 0},
      {"TO_FD", 1, DemoSong(), listing, 0},
      {"TO_LINK", 1, DemoSong(), listing, 0},
      {"TO_SPELLING", 1, DemoSong(), listing, 0},
      {"/dev/stderr", 2, DemoSong(), listing, 0},
      {"/dev/fd/3", 3, DemoSong(), listing, 0},
      {"/proc/self/fd/3", 3, DemoSong(), listing, 0},
      {"/proc/$$/fd/3", 3, DemoSong(), listing, 0},
      {"/dev/stdout", 1, UnhandledEventSong(), kUnhandledEventLines, 1},
  };
  const std::set<std::string> before = {"SONG.CMF", "TO_FD",       "TO_STDOUT",
                                        "TO_LINK",  "TO_SPELLING", "OUT"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " on " + std::to_string(c.fd));
    Put("SONG.CMF", c.song);
    const std::string fd = std::to_string(c.fd);
    const RunResult run =
        Shell("{ echo before >&" + fd + "; \"$CMF2INC\" SONG.CMF \"" + c.name +
              "\"; status=$?; echo done >&" + fd + "; exit $status; } " + fd +
              "> OUT");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.status == 0 ? "" : kUnhandledEventMessage);
    EXPECT_EQ(Read("OUT"), "before\n" + c.text + "done\n");
    EXPECT_EQ(Entries(), before);
  }
}

TEST_F(CommandLineTest, UnlinkedDescriptorIsWrittenWithoutMakingAFile) {
  // Its entry in /proc reads "GONE (deleted)", a name that must not appear.
  const std::string listing = ExpectedListing(DemoSong(), "SONG.CMF");
  for (const std::string name :
       {"/dev/fd/3", "/proc/self/fd/3", "/proc/$$/fd/3"}) {
    SCOPED_TRACE(name);
    const RunResult run = Shell(
        "exec 3> GONE; echo before >&3; rm GONE; \"$CMF2INC\" SONG.CMF \"" +
        name + "\"; status=$?; echo done >&3; cat /proc/$$/fd/3 > OUT; " +
        "exit $status");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Read("OUT"), "before\n" + listing + "done\n");
    EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "OUT"}));
  }
}

TEST_F(CommandLineTest, FifoListingIsWrittenDirectly) {
  ASSERT_EQ(mkfifo(Path("PIPE.INC").c_str(), 0644), 0);
  // Opened for reading first, so the program's open does not wait and the
  // listing stays in the pipe's buffer until read here.
  const int reader =
      open(Path("PIPE.INC").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto read_all = [reader] {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(reader, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  };
  const std::string expected = ExpectedListing(DemoSong(), "SONG.CMF");
  ASSERT_LT(expected.size(), 65536u) << "would not fit the pipe's buffer";

  const RunResult run = Run({"SONG.CMF", "PIPE.INC"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string listing = read_all();
  EXPECT_EQ(listing, expected);
  ExpectSoundListing(listing, "SONG.CMF");

  Put("SONG.CMF", UnhandledEventSong());
  const RunResult stopped = Run({"SONG.CMF", "PIPE.INC"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out, kUnhandledEventLines);
  EXPECT_EQ(read_all(), "");
  close(reader);

  EXPECT_TRUE(std::filesystem::is_fifo(Path("PIPE.INC")));
  EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "PIPE.INC"}));
}

TEST_F(CommandLineTest, NullDeviceTakesTheListing) {
  const std::string null_device = Device("null", 3);
  if (null_device.empty()) GTEST_SKIP() << "cannot make a device node";
  const std::set<std::string> before = Entries();
  const RunResult run = Run({"SONG.CMF", null_device});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::is_character_file(null_device));
  EXPECT_EQ(Entries(), before);

  // A character device may be the song as well: reading it is not writing
  // what was read. (Empty, it is no song.)
  const RunResult both = Run({null_device, null_device});
  EXPECT_EQ(both.status, 65);
  EXPECT_EQ(both.out, "");
  ExpectOneMessage(both.err, null_device, "not a CMF song");
  EXPECT_TRUE(std::filesystem::is_character_file(null_device));
  EXPECT_EQ(Entries(), before);
}

TEST_F(CommandLineTest, SymbolicLinkListingReplacesItsTarget) {
  ASSERT_TRUE(std::filesystem::create_directory(Path("FOLDER")));
  Put("FOLDER/OLD.INC", kOldListing);
  ASSERT_EQ(chmod(Path("FOLDER/OLD.INC").c_str(), 0640), 0);
  ASSERT_EQ(symlink("FOLDER/OLD.INC", Path("OLD.INC").c_str()), 0);
  ASSERT_EQ(symlink("OLD.INC", Path("LINK_TO_LINK.INC").c_str()), 0);
  ASSERT_EQ(symlink("FOLDER/NEW.INC", Path("DANGLING.INC").c_str()), 0);
  const std::string expected = ExpectedListing(DemoSong(), "SONG.CMF");

  for (const std::string link : {"OLD.INC", "LINK_TO_LINK.INC"}) {
    SCOPED_TRACE(link);
    const RunResult run = Run({"SONG.CMF", link}, WithUmask(022));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::is_symlink(Path(link)));
    EXPECT_EQ(Read("FOLDER/OLD.INC"), expected);
    EXPECT_EQ(ModeOf(Path("FOLDER/OLD.INC")), 0640u);
  }

  const RunResult created = Run({"SONG.CMF", "DANGLING.INC"});
  EXPECT_EQ(created.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("DANGLING.INC")));
  EXPECT_EQ(Read("FOLDER/NEW.INC"), expected);

  EXPECT_EQ(Entries(),
            (std::set<std::string>{"SONG.CMF", "FOLDER", "OLD.INC",
                                   "LINK_TO_LINK.INC", "DANGLING.INC"}));
  EXPECT_EQ(TemporaryFolder::EntriesOf(Path("FOLDER")),
            (std::set<std::string>{"OLD.INC", "NEW.INC"}));
}

TEST_F(CommandLineTest, NewListingTakesTheUmaskAndReplacedKeepsItsMode) {
  const std::string expected = ExpectedListing(DemoSong(), "SONG.CMF");
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  for (const Case& c : {Case{022, 0644}, Case{027, 0640}, Case{0, 0666}}) {
    SCOPED_TRACE(c.umask);
    std::filesystem::remove(Path("NEW.INC"));
    const RunResult run = Run({"SONG.CMF", "NEW.INC"}, WithUmask(c.umask));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Read("NEW.INC"), expected);
    EXPECT_EQ(ModeOf(Path("NEW.INC")), c.mode);
  }

  Put("OLD.INC", kOldListing);
  ASSERT_EQ(chmod(Path("OLD.INC").c_str(), 0604), 0);
  const RunResult run = Run({"SONG.CMF", "OLD.INC"}, WithUmask(077));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Read("OLD.INC"), expected);
  EXPECT_EQ(ModeOf(Path("OLD.INC")), 0604u);
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"SONG.CMF", "NEW.INC", "OLD.INC"}));
}

ListingStyle CListingStyle() {
  ListingStyle style;
  style.syntax = &kCSyntax;
  style.clock_symbol = true;
  return style;
}

TEST_F(CommandLineTest, HeaderDeclaresTheCListingBesideIt) {
  const RunResult run =
      Run({"-s", "c", "--clock", "--header=SONG.H", "SONG.CMF", "SONG.C"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  const ListingReading reading = ReadListing(Read("SONG.C"), CListingStyle());
  EXPECT_EQ(reading.problems, std::vector<std::string>{});
  const std::vector<std::string> lines = ListingLines(Read("SONG.H"));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1], "/* Converted CMF File: SONG.CMF */");
  EXPECT_EQ(lines[4], "#ifndef CMF_LISTING_H");
  for (const char* line :
       {"#define CMF_NInstruments 3", "#define CMF_TicksPerSecond 96",
        "extern const struct cmf2inc_block CMF_Offsets[4];"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  // With the listing on standard output.
  const RunResult to_stdout = Run({"-s", "c", "--header=OUT.H", "SONG.CMF"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_TRUE(ReadListing(to_stdout.out,
                          [] {
                            ListingStyle style;
                            style.syntax = &kCSyntax;
                            return style;
                          }())
                  .problems.empty());
  EXPECT_FALSE(Read("OUT.H").empty());
}

TEST_F(CommandLineTest, HeaderIsRefusedWhereItCannotBeTheListingsOwn) {
  Put("OLD.C", kOldListing);
  Put("OLD.H", kOldListing);
  ASSERT_EQ(symlink("OLD.C", Path("LINK.H").c_str()), 0);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"--header=OLD.H", "SONG.CMF", "OLD.C"},
       64,
       "cmf2inc: --header 'OLD.H': a header is written only for a C listing "
       "(--syntax=c)\n"},
      {{"-s", "c", "--header=./OLD.C", "SONG.CMF", "OLD.C"},
       64,
       "cmf2inc: LISTING.INC 'OLD.C' and --header './OLD.C' are the same "
       "file; give each output its own\n"},
      {{"-s", "c", "--header=LINK.H", "SONG.CMF", "OLD.C"},
       64,
       "cmf2inc: LISTING.INC 'OLD.C' and --header 'LINK.H' are the same "
       "file; give each output its own\n"},
      {{"-s", "c", "--header=-", "SONG.CMF"},
       64,
       "cmf2inc: LISTING.INC '-' and --header '-' are the same file; give "
       "each output its own\n"},
      {{"-s", "c", "--header=SONG.CMF", "SONG.CMF", "OLD.C"},
       73,
       "cmf2inc: SONG.CMF: is the input file; it would be replaced\n"},
  };
  const std::set<std::string> before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[c.arguments.size() - 3]);
    const RunResult run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.message);
    EXPECT_EQ(Read("OLD.C"), kOldListing);
    EXPECT_EQ(Read("OLD.H"), kOldListing);
    EXPECT_EQ(Read("SONG.CMF"), DemoSong());
    EXPECT_EQ(Entries(), before);
  }
}

// The listing and its header are committed together: a failed write of
// either leaves both old files as they were.
TEST_F(CommandLineTest, FailedHeaderOrListingKeepsBothOldFiles) {
  const std::string full_device = Device("full", 7);
  if (full_device.empty()) GTEST_SKIP() << "cannot make a device node";
  Put("OLD.C", kOldListing);
  Put("OLD.H", kOldListing);
  const std::set<std::string> before = Entries();
  for (const auto& [listing, header] :
       {std::pair<std::string, std::string>{"OLD.C", full_device},
        std::pair<std::string, std::string>{full_device, "OLD.H"}}) {
    SCOPED_TRACE(listing + " and " + header);
    const RunResult run =
        Run({"-s", "c", "--header=" + header, "SONG.CMF", listing});
    EXPECT_EQ(run.status, 74);
    ExpectOneMessage(run.err, full_device, std::strerror(ENOSPC));
    EXPECT_EQ(Read("OLD.C"), kOldListing);
    EXPECT_EQ(Read("OLD.H"), kOldListing);
    EXPECT_EQ(Entries(), before);
  }
}

}  // namespace
}  // namespace cmf2inc
