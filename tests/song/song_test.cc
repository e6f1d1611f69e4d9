#include "song/song.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "midi/midi_warnings.h"
#include "song/song_format.h"
#include "support/run_program.h"
#include "tools/cmf_song_writer.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using testing::TemporaryFolder;
using namespace std::string_literals;

std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Everything a source holds.
std::vector<uint8_t> ReadAll(InputSource& source) {
  std::vector<uint8_t> bytes;
  uint8_t piece[4096];
  while (true) {
    const InputSource::ReadResult read =
        source.ReadAt(static_cast<int64_t>(bytes.size()), piece, sizeof piece);
    EXPECT_TRUE(read.status.ok());
    if (read.count == 0) return bytes;
    bytes.insert(bytes.end(), piece, piece + read.count);
  }
}

std::vector<uint8_t> MidiSong() {
  return MidiSongWriter(0)
      .Track()
      .Program(0, 0, 20)
      .NoteOn(0, 0, 60)
      .PitchBend(48, 0, 0)
      .NoteOn(48, 0, 60, 0)
      .EndOfTrack(0)
      .Bytes();
}

class SongTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_.PathOf(name);
    EXPECT_TRUE(
        testing::WriteWholeFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
  }

  // Opens the song at `path`; the song's file stays for the source.
  Status Open(const std::string& path, const SongSettings& settings) {
    file_.argument = path;
    return song_.Open(file_, settings);
  }

  TemporaryFolder folder_;
  SongFile file_;
  Song song_;
};

TEST(SongFormatTest, TheFirstFourBytesTellTheFormat) {
  struct Case {
    std::string start;
    SongFormat format;
  };
  for (const Case& c : {
           Case{"CTMF", SongFormat::kCmf},
           Case{"CTMF\x01\x01 and the rest", SongFormat::kCmf},
           Case{"MThd\0\0\0\6"s, SongFormat::kMidi},
           Case{"MThd", SongFormat::kMidi},
           Case{"MTh", SongFormat::kNeither},
           Case{"", SongFormat::kNeither},
           Case{"ctmf", SongFormat::kNeither},
           Case{" CTMF", SongFormat::kNeither},
           Case{"RIFF....RMIDdata", SongFormat::kNeither},
           Case{"#OPL_II#", SongFormat::kNeither},
       }) {
    const std::vector<uint8_t> bytes = Bytes(c.start);
    EXPECT_EQ(FormatOf(bytes), c.format) << c.start;
    MemorySource source(bytes);
    SongFormat read = SongFormat::kNeither;
    EXPECT_TRUE(ReadFormat(source, read).ok());
    EXPECT_EQ(read, c.format) << c.start;
  }
}

// Hands out one byte a read, then fails.
class FailingSource : public InputSource {
 public:
  ReadResult ReadAt(int64_t offset, uint8_t* destination, size_t) override {
    if (offset >= 2) return {0, Status::SystemFailure(kExitInputOutput, EIO)};
    *destination = "MThd"[offset];
    return {1, Status()};
  }
};

TEST(SongFormatTest, ASignatureThatCannotBeReadIsTheSourcesFailure) {
  FailingSource source;
  SongFormat format = SongFormat::kCmf;
  const Status read = ReadFormat(source, format);
  EXPECT_EQ(read.exit_status(), kExitInputOutput);
  EXPECT_EQ(read.reason(), std::strerror(EIO));
}

TEST_F(SongTest, CmfSongOrAFileOfNeitherFormatIsReadAsItsFileHoldsIt) {
  const std::vector<uint8_t> cmf =
      CmfSongWriter().NoteOn(0, 0, 60).NoteOff(6, 0, 60).EndOfTrack(0).Bytes();
  for (const auto& [name, bytes, format] :
       {std::tuple{"SONG.MID", cmf, SongFormat::kCmf},
        std::tuple{"TEXT.CMF", Bytes("just some text\n"),
                   SongFormat::kNeither}}) {
    SCOPED_TRACE(name);
    Song song;
    SongFile file;
    file.argument = Put(name, bytes);
    // No bank is needed, and one that is not there is never opened.
    SongSettings settings;
    settings.bank = folder_.PathOf("NONE");
    ASSERT_TRUE(song.Open(file, settings).ok());
    EXPECT_EQ(song.format(), format);
    EXPECT_FALSE(song.is_midi());
    EXPECT_FALSE(song.fitted(settings));
    settings.fit = true;
    EXPECT_TRUE(song.fitted(settings));
    EXPECT_TRUE(song.warnings().empty());
    EXPECT_EQ(ReadAll(song.source()), bytes);
  }
}

TEST_F(SongTest, MidiSongIsWrittenAsACmfSongWithTheBankAndConvertedFitted) {
  const std::vector<uint8_t> lump = BankWriter().Lump();
  Put("BANK.WAD", BankWriter::Wad(lump));
  SongSettings settings;
  settings.bank = folder_.PathOf("BANK.WAD");
  settings.midi_clock = 300;
  ASSERT_TRUE(Open(Put("SONG.CMF", MidiSong()), settings).ok());
  EXPECT_TRUE(song_.is_midi());
  EXPECT_TRUE(song_.fitted(settings));  // --fit or not
  const std::vector<uint8_t> cmf = ReadAll(song_.source());
  ASSERT_GE(cmf.size(), 14u);
  EXPECT_EQ(FormatOf(cmf), SongFormat::kCmf);
  EXPECT_EQ(cmf[12] | cmf[13] << 8, 300);  // the clock it is re-timed onto
  EXPECT_EQ(cmf, song_.midi().cmf);
  EXPECT_EQ(song_.midi_file().format, 0);
  ASSERT_EQ(song_.warnings().size(), 1u);
  EXPECT_EQ(song_.warnings()[0].kinds, KindBit(WarningKind::kPitchBend));
  EXPECT_NE(song_.warnings()[0].text.find("pitch bend"), std::string::npos)
      << song_.warnings()[0].text;

  // The same song from memory, as the fuzzer and the benchmarks open it.
  Song in_memory;
  Bank bank;
  ASSERT_TRUE(ReadBankFile(folder_.PathOf("BANK.WAD"), 0, bank).ok());
  ASSERT_TRUE(in_memory.OpenMidi(MidiSong(), bank, 300).ok());
  EXPECT_EQ(ReadAll(in_memory.source()), cmf);
  EXPECT_EQ(in_memory.warnings(), song_.warnings());
}

TEST_F(SongTest, FailureNamesTheFileItIsAbout) {
  Put("SONG.MID", MidiSong());
  Put("BANK.OP2", BankWriter().Lump());
  Put("TEXT", Bytes("just some text\n"));
  Put("BROKEN.MID", Bytes("MThd\0\0\0\6\0\2"s));
  ASSERT_EQ(mkdir(folder_.PathOf("FOLDER").c_str(), 0755), 0);
  struct Case {
    std::string song;
    std::optional<std::string> bank;
    ExitStatus status;
    std::string file;  // the one the failure names
  };
  for (const Case& c : {
           Case{"NONE.CMF", "BANK.OP2", kExitNoInput, "NONE.CMF"},
           Case{"FOLDER", std::nullopt, kExitNoInput, "FOLDER"},
           Case{"SONG.MID", std::nullopt, kExitUsage, "SONG.MID"},
           Case{"SONG.MID", "NONE", kExitNoInput, "NONE"},
           Case{"SONG.MID", "TEXT", kExitNotConverted, "TEXT"},
           Case{"SONG.MID", "SONG.MID", kExitNotConverted, "SONG.MID"},
           // The song is read first: a broken one is told whatever the bank.
           Case{"BROKEN.MID", "NONE", kExitNotConverted, "BROKEN.MID"},
       }) {
    SCOPED_TRACE(c.song + " " + c.bank.value_or("(no bank)"));
    Song song;
    SongFile file;
    file.argument = folder_.PathOf(c.song);
    SongSettings settings;
    settings.installed_banks.clear();  // none installed
    if (c.bank) settings.bank = folder_.PathOf(*c.bank);
    const Status opened = song.Open(file, settings);
    EXPECT_EQ(opened.exit_status(), c.status) << opened.reason();
    EXPECT_EQ(opened.file(), folder_.PathOf(c.file));
    EXPECT_FALSE(opened.reason().empty());
  }
}

// Without --bank, the first of the installed banks that is there, told in
// a note; with --bank, no note.
TEST_F(SongTest, MidiSongWithoutBankTakesTheFirstInstalledOne) {
  Put("SONG.MID", MidiSong());
  Put("BANK.OP2", BankWriter().Lump());
  SongFile file;
  file.argument = folder_.PathOf("SONG.MID");
  SongSettings settings;
  settings.installed_banks = {folder_.PathOf("NONE.WAD"),
                              folder_.PathOf("BANK.OP2"),
                              folder_.PathOf("SONG.MID")};
  ASSERT_TRUE(song_.Open(file, settings).ok());
  EXPECT_EQ(song_.installed_bank_note(),
            "no --bank given: the song plays with the bank " +
                folder_.PathOf("BANK.OP2") + " (GENMIDI lump)");
  EXPECT_EQ(song_.bank_description(),
            folder_.PathOf("BANK.OP2") + " (GENMIDI lump)");
  Song named;
  SongFile again;
  again.argument = folder_.PathOf("SONG.MID");
  settings.bank = folder_.PathOf("BANK.OP2");
  ASSERT_TRUE(named.Open(again, settings).ok());
  EXPECT_EQ(named.installed_bank_note(), "");
}

// A bank is read at its offsets, so a WAD larger than any song is one: its
// GENMIDI lump 100 MiB in, the file sparse.
TEST_F(SongTest, ABankLargerThanAnySongIsRead) {
  const std::vector<uint8_t> lump = BankWriter().Lump();
  const int64_t at = int64_t{100} << 20;
  std::vector<uint8_t> header = {'P', 'W', 'A', 'D', 1, 0, 0, 0};
  const int64_t directory = at + static_cast<int64_t>(lump.size());
  for (int shift : {0, 8, 16, 24}) header.push_back(directory >> shift & 0xFF);
  std::vector<uint8_t> entry;
  for (int64_t value : {at, static_cast<int64_t>(lump.size())}) {
    for (int shift : {0, 8, 16, 24}) entry.push_back(value >> shift & 0xFF);
  }
  for (char c : std::string("GENMIDI")) entry.push_back(c);
  entry.push_back(0);
  const std::string path = folder_.PathOf("LARGE.WAD");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(header.data(), 1, header.size(), file);
  std::fseek(file, at, SEEK_SET);
  std::fwrite(lump.data(), 1, lump.size(), file);
  std::fwrite(entry.data(), 1, entry.size(), file);
  std::fclose(file);
  Bank bank;
  const Status read = ReadBankFile(path, 0, bank);
  ASSERT_TRUE(read.ok()) << read.reason();
  EXPECT_EQ(bank.format, BankFormat::kWad);
  EXPECT_EQ(bank.Melodic(5)->registers[0], 5);
}

}  // namespace
}  // namespace cmf2inc
