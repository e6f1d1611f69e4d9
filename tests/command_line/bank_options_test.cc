// --bank of every format, --bank-number and --instrument, as a user runs
// cmf2inc: what the listing holds, what is refused and with which status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "listing/listing_reader.h"
#include "support/fixtures.h"
#include "support/program_fixture.h"
#include "tools/bank_writer.h"
#include "tools/cmf_song_writer.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

// A run refused with `status`, its message about `file` with `reason` in it
// (a usage mistake's with its usage line), and no listing left.
struct Refusal {
  std::vector<std::string> arguments;
  int status;
  std::string file;
  std::string reason;
};

class BankOptionsTest : public testing::ProgramFixture {
 protected:
  void ExpectRefused(const Refusal& refusal);
};
using Bytes = std::vector<uint8_t>;

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

InstrumentRegisters Record(const BankFileWriter::Registers& registers) {
  InstrumentRegisters record;
  std::copy(registers.begin(), registers.end(), record.begin());
  return record;
}

std::vector<InstrumentRegisters> Records(const std::string& listing) {
  return ReadListing(listing).listing.instruments;
}

// One note of program 7, then one of program 9.
Bytes Song() {
  return MidiSongWriter(0)
      .Track()
      .Program(0, 0, 7)
      .NoteOn(0, 0, 60)
      .NoteOn(96, 0, 60, 0)
      .Program(0, 0, 9)
      .NoteOn(0, 0, 62)
      .NoteOn(96, 0, 62, 0)
      .EndOfTrack(0)
      .Bytes();
}

void BankOptionsTest::ExpectRefused(const Refusal& c) {
  SCOPED_TRACE(::testing::PrintToString(c.arguments));
  std::filesystem::remove(Path("OUT.INC"));
  const testing::RunResult run = Run(c.arguments);
  EXPECT_EQ(run.status, c.status);
  if (c.file.empty()) {
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  } else {
    testing::ExpectOneMessage(run.err, c.file, c.reason);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("OUT.INC")));
}

TEST_F(BankOptionsTest, EveryFormatAndBankNumberGiveTheirRecords) {
  const BankFileWriter writer;
  Put("SONG.MID", Text(Song()));
  Put("BANK.WOPL", Text(writer.Wopl(2, 1)));
  Put("BANK.BNK", Text(writer.Bnk()));
  Put("BANK.IBK", Text(writer.Ibk()));
  Put("BANK.TMB", Text(writer.Tmb()));
  Put("BANK.AD", Text(writer.Ail()));
  Put("BANK.SB", Text(writer.SbiRecords()));
  for (const char* bank : {"BANK.WOPL", "BANK.BNK", "BANK.IBK", "BANK.TMB",
                           "BANK.AD", "BANK.SB"}) {
    SCOPED_TRACE(bank);
    const testing::RunResult run =
        Run({"SONG.MID", "OUT.INC", std::string("--bank=") + bank});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Records(Read("OUT.INC")),
              (std::vector<InstrumentRegisters>{
                  Record(writer.Melodic(7).registers),
                  Record(writer.Melodic(9).registers)}));
  }
  // The second bank's instruments are the first's, each byte plus 1.
  const testing::RunResult second =
      Run({"SONG.MID", "OUT.INC", "--bank=BANK.WOPL", "--bank-number=1"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Records(Read("OUT.INC"))[0][0], writer.Melodic(7).registers[0] + 1);

  for (const Refusal& c : std::vector<Refusal>{
           {{"SONG.MID", "OUT.INC", "--bank=BANK.WOPL", "--bank-number=2"},
            65,
            "BANK.WOPL",
            "not a bank: a WOPL file of 2 melodic banks has no bank 2"},
           {{"SONG.MID", "OUT.INC", "--bank=BANK.IBK", "--bank-number=1"},
            65,
            "BANK.IBK",
            "holds one bank only, not bank 1"},
           {{"SONG.MID", "OUT.INC", "--bank-number=x"},
            64,
            "",  // a usage mistake names no file
            "--bank-number: 'x' is not a bank number from 0 to 65535"},
           {{"SONG.MID", "BANK.WOPL", "--bank=BANK.WOPL"},
            73,
            "BANK.WOPL",
            "is an FM bank; not replacing it"},
           {{"SONG.MID", "BANK.BNK", "--bank=BANK.WOPL"},
            73,
            "BANK.BNK",
            "is an FM bank; not replacing it"},
       }) {
    ExpectRefused(c);
  }
  EXPECT_EQ(Read("BANK.WOPL"), Text(writer.Wopl(2, 1)));
}

// --instrument replaces one record and nothing else, in a CMF song as in a
// MIDI song, over the song's own record and over --bank.
TEST_F(BankOptionsTest, InstrumentReplacesExactlyOneRecord) {
  BankFileWriter writer;
  writer.Melodic(12).four_operators = true;
  Put("SONG.MID", Text(Song()));
  Put("BANK.IBK", Text(writer.Ibk()));
  Put("BANK.O3", Text(writer.SbiRecords(true)));
  Put("PIANO.SBI", Text(writer.Sbi(40)));
  Put("PIANO.INS", Text(writer.Ins(41)));

  ASSERT_EQ(Run({"SONG.CMF", "PLAIN.INC"}).status, 0);
  const std::string plain = Read("PLAIN.INC");
  const std::vector<InstrumentRegisters> records = Records(plain);
  ASSERT_GE(records.size(), 2u);
  for (const auto& [given, expected] :
       std::vector<std::pair<std::string, BankFileWriter::Registers>>{
           {"1:PIANO.SBI", writer.Melodic(40).registers},
           {"1:PIANO.INS", writer.Melodic(41).registers},
           {"1:BANK.IBK:70", writer.Melodic(70).registers}}) {
    SCOPED_TRACE(given);
    const testing::RunResult run =
        Run({"SONG.CMF", "OUT.INC", "--instrument=" + given});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<InstrumentRegisters> changed = records;
    changed[1] = Record(expected);
    EXPECT_EQ(Records(Read("OUT.INC")), changed);
    // Only that record's line differs.
    const std::vector<std::string> a = testing::ListingLines(plain);
    const std::vector<std::string> b = testing::ListingLines(Read("OUT.INC"));
    ASSERT_EQ(a.size(), b.size());
    int differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    EXPECT_EQ(differ, 1);
  }

  // Over --bank, in a MIDI song; what the instrument cannot give is said.
  const testing::RunResult midi = Run(
      {"SONG.MID", "OUT.INC", "--bank=BANK.IBK", "--instrument=9:BANK.O3:12"});
  EXPECT_EQ(midi.status, 0);
  EXPECT_EQ(
      Records(Read("OUT.INC")),
      (std::vector<InstrumentRegisters>{Record(writer.Melodic(7).registers),
                                        Record(writer.Melodic(12).registers)}));
  EXPECT_NE(midi.err.find("warning: 1 instrument of the bank that the song "
                          "uses (1 note) is of four operators"),
            std::string::npos)
      << midi.err;
  const testing::RunResult cmf =
      Run({"SONG.CMF", "OUT.INC", "--instrument=0:BANK.O3:12"});
  EXPECT_EQ(cmf.err,
            "cmf2inc: SONG.CMF: warning: program 0's instrument 12 of BANK.O3 "
            "(O3 bank of SBI records, \"M12\") is of four operators, which "
            "only the OPL3 plays; the listing plays its first two alone\n");

  for (const Refusal& c : std::vector<Refusal>{
           {{"SONG.CMF", "OUT.INC", "--instrument=200:PIANO.SBI"},
            64,
            "SONG.CMF",
            "--instrument=200:PIANO.SBI: the song has "},
           {{"SONG.MID", "OUT.INC", "--bank=BANK.IBK",
             "--instrument=128:PIANO.SBI"},
            64,
            "SONG.MID",
            "a MIDI song's programs are 0 to 127"},
           {{"SONG.CMF", "OUT.INC", "--instrument=1:NONE"},
            66,
            "NONE",
            "No such file or directory"},
           {{"SONG.CMF", "OUT.INC", "--instrument=1:SONG.MID"},
            65,
            "SONG.MID",
            "not a bank"},
           {{"SONG.CMF", "OUT.INC", "--instrument=1:PIANO.SBI:1"},
            65,
            "PIANO.SBI",
            "no instrument 1: the file holds one instrument, 0"},
           {{"SONG.CMF", "OUT.INC", "--instrument=1:BANK.IBK:300"},
            65,
            "BANK.IBK",
            "no instrument 300: the file holds 128 instruments, 0 to 127"},
           {{"SONG.CMF", "PIANO.SBI", "--instrument=1:BANK.IBK"},
            73,
            "PIANO.SBI",
            "is an FM instrument; not replacing it"},
       }) {
    ExpectRefused(c);
  }
  for (const char* value : {"1", "x:PIANO.SBI", "255:PIANO.SBI"}) {
    const testing::RunResult run =
        Run({"SONG.CMF", "OUT.INC", std::string("--instrument=") + value});
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find("is not PROGRAM:FILE or PROGRAM:FILE:NUMBER"),
              std::string::npos)
        << run.err;
  }
  const testing::RunResult twice =
      Run({"SONG.CMF", "OUT.INC", "--instrument=1:PIANO.SBI",
           "--instrument=1:PIANO.INS"});
  EXPECT_EQ(twice.status, 64);
  EXPECT_NE(twice.err.find("program 1 is given an instrument twice"),
            std::string::npos);
}

}  // namespace
}  // namespace cmf2inc

namespace cmf2inc {
namespace {

// A fitted CMF song with --bank: a program without a record takes the
// bank's instrument of that program, the drum channel's the bank's drum of
// the note's key; without --fit the bank is not read, and without --bank
// the song's own record plays them, with a warning that names --bank.
TEST_F(BankOptionsTest, ABankLendsAFittedCmfSongTheProgramsItLacks) {
  const BankFileWriter writer;
  Put("BANK.WOPL", Text(writer.Wopl()));
  Put("NOTBANK", "not a bank\n");
  InstrumentRegisters own;
  own.fill(0x11);
  Put("LACKING.CMF", Text(CmfSongWriter()
                              .Instrument(own)
                              .NoteOn(0, 0, 60)
                              .Program(0, 2, 30)
                              .NoteOn(0, 2, 62)
                              .NoteOn(0, 2, 64)
                              .NoteOn(0, 9, 36)
                              .EndOfTrack(12)
                              .Bytes()));
  const testing::RunResult lent =
      Run({"--fit", "--bank=BANK.WOPL", "LACKING.CMF", "OUT.INC"});
  EXPECT_EQ(lent.status, 0);
  EXPECT_EQ(lent.err, "");
  EXPECT_EQ(Records(Read("OUT.INC")),
            (std::vector<InstrumentRegisters>{
                Record(writer.Melodic(30).registers), own,
                Record(writer.Drum(36).registers)}));

  const testing::RunResult plain =
      Run({"--bank=NOTBANK", "LACKING.CMF", "OUT.INC"});
  EXPECT_EQ(plain.status, 0) << plain.err;

  const testing::RunResult borrowed = Run({"--fit", "LACKING.CMF", "OUT.INC"});
  EXPECT_EQ(borrowed.status, 0);
  EXPECT_EQ(Records(Read("OUT.INC")), std::vector<InstrumentRegisters>{own});
  EXPECT_NE(borrowed.err.find("channel 3: 2 notes on program 30, which the "
                              "song has no record for, play record 0"),
            std::string::npos)
      << borrowed.err;
  EXPECT_NE(borrowed.err.find("; --bank=FILE gives them a bank's General "
                              "MIDI instrument\n"),
            std::string::npos);
  ExpectRefused({{"--fit", "--bank=NOTBANK", "LACKING.CMF", "OUT.INC"},
                 65,
                 "NOTBANK",
                 "not a bank"});
}

}  // namespace
}  // namespace cmf2inc
