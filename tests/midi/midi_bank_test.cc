// A MIDI song played with a bank of each format: the listing's records are
// the instruments' registers as the tests' own writer or reader has them,
// and what the bank cannot give is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bank/bank_reader.h"
#include "listing/listing_reader.h"
#include "midi/midi_file.h"
#include "midi/midi_song.h"
#include "midi/midi_warnings.h"
#include "support/midi_fixtures.h"
#include "support/run_program.h"
#include "tools/bank_writer.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;

// Programs 0, 5 and 70 and drum keys 36 and 42, each note a step apart.
Bytes Song() {
  MidiSongWriter writer(0, 96);
  writer.Track().Program(0, 1, 5).Program(0, 2, 70);
  for (int i = 0; i < 6; ++i) {
    writer.NoteOn(i == 0 ? 0 : 24, 0, 60 + i)
        .NoteOn(0, 1, 50 + i)
        .NoteOn(0, 2, 70 + i)
        .NoteOn(0, 9, i % 2 ? 36 : 42)
        .NoteOff(20, 0, 60 + i)
        .NoteOff(0, 1, 50 + i)
        .NoteOff(0, 2, 70 + i)
        .NoteOff(0, 9, i % 2 ? 36 : 42);
  }
  writer.EndOfTrack(0);
  return writer.Bytes();
}

Bank BankOf(const Bytes& bytes) {
  Bank bank;
  MemorySource source(bytes);
  const Status read = ReadBank(source, 0, bank);
  EXPECT_TRUE(read.ok()) << read.reason();
  return bank;
}

// The listing's records, one for each instrument the song uses.
std::vector<InstrumentRegisters> Records(const testing::ConvertedMidi& midi) {
  return ReadListing(midi.converted.listing).listing.instruments;
}

InstrumentRegisters Record(const BankFileWriter::Registers& registers) {
  InstrumentRegisters record;
  std::copy(registers.begin(), registers.end(), record.begin());
  return record;
}

TEST(MidiBankTest, EveryFormatGivesTheListingItsRecords) {
  const BankFileWriter writer;
  struct Case {
    const char* what;
    Bytes bank;
    bool drums;
  };
  for (const Case& c : {
           Case{"WOPL", writer.Wopl(), true},
           Case{"AdLib BNK", writer.Bnk(), false},
           Case{"HMI BNK", writer.Bnk(true), false},
           Case{"IBK", writer.Ibk(), false},
           Case{"TMB", writer.Tmb(), true},
           Case{"AIL", writer.Ail(), true},
           Case{"SB", writer.SbiRecords(), false},
           Case{"O3", writer.SbiRecords(true), false},
       }) {
    SCOPED_TRACE(c.what);
    const Bank bank = BankOf(c.bank);
    const testing::ConvertedMidi midi = testing::ConvertMidi(Song(), bank);
    EXPECT_EQ(testing::MidiNoteProblems(midi, bank),
              std::vector<std::string>());
    // Each program has 6 notes, so the first use orders them: 0, 5, 70,
    // then the drums of keys 42 and 36.
    std::vector<InstrumentRegisters> expected = {
        Record(writer.Melodic(0).registers),
        Record(writer.Melodic(5).registers),
        Record(writer.Melodic(70).registers)};
    if (c.drums) {
      expected.push_back(Record(writer.Drum(42).registers));
      expected.push_back(Record(writer.Drum(36).registers));
    }
    EXPECT_EQ(Records(midi), expected);
    const std::vector<Warning> warnings = MidiWarnings(midi.song, bank);
    const bool said =
        std::find(warnings.begin(), warnings.end(),
                  Warning(WarningKind::kDrums,
                          "the bank has no percussion: the song's 6 "
                          "drum notes (channel 10) left out")) !=
        warnings.end();
    EXPECT_EQ(said, !c.drums);
  }
}

TEST(MidiBankTest, WhatTheBankCannotGiveIsSaid) {
  BankFileWriter writer;
  writer.Melodic(5).empty = true;
  writer.Melodic(70).four_operators = true;
  writer.Melodic(0).registers[9] = 6;  // square, an OPL3 waveform
  writer.Drum(36).empty = true;
  for (const Bytes& bytes : {writer.Wopl(), writer.Ail()}) {
    const Bank bank = BankOf(bytes);
    const testing::ConvertedMidi midi = testing::ConvertMidi(Song(), bank);
    EXPECT_EQ(MidiWarnings(midi.song, bank),
              (std::vector<Warning>{
                  {WarningKind::kNoInstrument,
                   "6 notes of 1 program that the bank has no instrument for "
                   "(5) left out"},
                  {WarningKind::kDrums,
                   "3 drum notes of keys the bank has no instrument for, left "
                   "out"},
                  {WarningKind::kOpl3,
                   "1 instrument of the bank that the song uses (6 notes) is "
                   "of four operators, which only the OPL3 plays; the listing "
                   "plays its first two alone"},
                  {WarningKind::kOpl3,
                   "1 instrument of the bank that the song uses (6 notes) uses "
                   "a waveform that only the OPL3 has (4 to 7); the listing "
                   "gives it the nearest of the OPL2's four"}}));
    // Square becomes sine.
    EXPECT_EQ(Records(midi)[0][9], 0);
  }
}

// A bank of drums on every key lets a song use more instruments than a
// CMF song's header counts: 255 convert, 256 are refused.
TEST(MidiBankTest, MoreInstrumentsThanACmfSongHoldsAreRefused) {
  const Bank bank = BankOf(BankFileWriter().Wopl());
  for (int programs : {127, 128}) {
    MidiSongWriter writer(0, 96);
    writer.Track();
    for (int p = 0; p < programs; ++p) {
      writer.Program(0, 0, p).NoteOn(0, 0, 60).NoteOff(1, 0, 60);
    }
    for (int key = 0; key < 128; ++key) {
      writer.NoteOn(0, 9, key).NoteOff(1, 9, key);
    }
    const std::vector<uint8_t> bytes = writer.EndOfTrack(0).Bytes();
    MidiFile file;
    ASSERT_TRUE(ReadMidiFile(bytes, file).ok());
    MidiSong song;
    const Status made = MakeMidiSong(file, bank, kDefaultMidiClock, song);
    if (programs == 127) {
      EXPECT_TRUE(made.ok()) << made.reason();
      EXPECT_EQ(song.instruments.size(), 255u);
    } else {
      EXPECT_EQ(made.exit_status(), kExitNotConverted);
      EXPECT_EQ(made.reason(),
                "the song uses 256 instruments of the bank, more than the 255 "
                "a CMF song holds");
    }
  }
}

// Debian's alsa-tools banks: each record of the listing is the 11 bytes at
// offset 36 of the SBI record of its program, its waveforms made OPL2 ones
// as the converter documents (4 and 7 to 1 and 3, 5 and 6 to 0).
TEST(MidiBankTest, DebiansSbiBanksGiveTheirRecords) {
  for (const char* name : {"std.sb", "std.o3"}) {
    SCOPED_TRACE(name);
    const std::string file =
        testing::ReadWholeFile(testing::kAlsaOplBanks + name);
    ASSERT_FALSE(file.empty()) << "Debian: alsa-tools";
    const size_t size = std::string(name) == "std.o3" ? 60 : 52;
    const Bank bank = BankOf(Bytes(file.begin(), file.end()));
    const testing::ConvertedMidi midi = testing::ConvertMidi(Song(), bank);
    const std::vector<InstrumentRegisters> records = Records(midi);
    ASSERT_EQ(records.size(), 3u);
    for (size_t p = 0; p < records.size(); ++p) {
      const int program = midi.song.instruments[p];
      InstrumentRegisters expected;
      for (size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<uint8_t>(file[program * size + 36 + i]);
      }
      for (size_t wave : {size_t{8}, size_t{9}}) {
        constexpr uint8_t kOpl2[8] = {0, 1, 2, 3, 1, 0, 0, 3};
        if (expected[wave] < 8) expected[wave] = kOpl2[expected[wave]];
      }
      EXPECT_EQ(records[p], expected) << program;
    }
  }
}

}  // namespace
}  // namespace cmf2inc
