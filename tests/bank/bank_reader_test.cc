#include "bank/bank_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/bank_fixtures.h"
#include "support/run_program.h"
#include "tools/bank_writer.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;
using Registers = BankFileWriter::Registers;

Status Read(const Bytes& bytes, Bank& bank, int number = 0) {
  MemorySource source(bytes);
  return ReadBank(source, number, bank);
}

Bank ReadOk(const Bytes& bytes, int number = 0) {
  Bank bank;
  const Status read = Read(bytes, bank, number);
  EXPECT_TRUE(read.ok()) << read.reason();
  return bank;
}

InstrumentRegisters Record(const Registers& registers) {
  InstrumentRegisters record;
  std::copy(registers.begin(), registers.end(), record.begin());
  return record;
}

// What a format keeps of the writer's instruments.
struct Kept {
  bool names = false;
  bool note_offsets = true;
  bool drums = false;   // by key, playing the writer's key
  bool empties = true;  // an instrument can be left empty
};

struct FormatCase {
  const char* what;
  std::function<Bytes(const BankFileWriter&)> write;
  BankFormat format;
  Kept kept;
};

const FormatCase kFormats[] = {
    {"WOPL 3",
     [](const auto& w) { return w.Wopl(1, 1, 3); },
     BankFormat::kWopl,
     {true, true, true}},
    {"WOPL 1",
     [](const auto& w) { return w.Wopl(1, 1, 1); },
     BankFormat::kWopl,
     {true, true, true}},
    {"AdLib BNK",
     [](const auto& w) { return w.Bnk(); },
     BankFormat::kAdLibBnk,
     {true, false, false}},
    {"HMI BNK",
     [](const auto& w) { return w.Bnk(true); },
     BankFormat::kHmiBnk,
     {true, false, false, false}},
    {"IBK",
     [](const auto& w) { return w.Ibk(); },
     BankFormat::kIbk,
     {true, true, false}},
    {"TMB",
     [](const auto& w) { return w.Tmb(); },
     BankFormat::kTmb,
     {false, true, true}},
    {"AIL",
     [](const auto& w) { return w.Ail(); },
     BankFormat::kAilLibrary,
     {false, true, true}},
    {"SB",
     [](const auto& w) { return w.SbiRecords(); },
     BankFormat::kSbBank,
     {true, false, false}},
    {"O3",
     [](const auto& w) { return w.SbiRecords(true); },
     BankFormat::kO3Bank,
     {true, false, false}},
};

TEST(BankReaderTest, EveryFormatGivesItsInstrumentsAsRecords) {
  BankFileWriter writer;
  writer.Melodic(9).empty = true;
  writer.Drum(50).empty = true;
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.what);
    const Bank bank = ReadOk(c.write(writer));
    EXPECT_EQ(bank.format, c.format);
    ASSERT_EQ(bank.melodic.size(), 128u);
    for (int i = 0; i < 128; ++i) {
      SCOPED_TRACE(i);
      const BankInstrument* instrument = bank.Melodic(i);
      if (i == 9) {
        if (c.kept.empties) {
          EXPECT_EQ(instrument, nullptr);
        }
        continue;
      }
      ASSERT_NE(instrument, nullptr);
      EXPECT_EQ(instrument->registers, Record(writer.Melodic(i).registers));
      EXPECT_FALSE(instrument->opl3_waveform);
      EXPECT_EQ(instrument->voices, BankVoices::kOne);
      EXPECT_EQ(instrument->name, c.kept.names ? writer.Melodic(i).name : "");
      EXPECT_EQ(instrument->NoteFor(60),
                60 + (c.kept.note_offsets ? writer.Melodic(i).note_offset : 0));
    }
    EXPECT_EQ(bank.HasPercussion(), c.kept.drums);
    if (!c.kept.drums) continue;
    for (int key = 0; key < 128; ++key) {
      SCOPED_TRACE(key);
      const BankInstrument* drum = bank.Drum(key);
      if (key == 50) {
        EXPECT_EQ(drum, nullptr);
        continue;
      }
      ASSERT_NE(drum, nullptr);
      EXPECT_EQ(drum->registers, Record(writer.Drum(key).registers));
      const int key_moved =
          c.format == BankFormat::kWopl ? writer.Drum(key).note_offset : 0;
      EXPECT_EQ(drum->NoteFor(20), writer.Drum(key).key + key_moved);
    }
  }
}

TEST(BankReaderTest, SingleInstrumentsAndTheLumpAreReadToo) {
  BankFileWriter writer;
  for (const Bytes& bytes :
       {writer.Sbi(5), writer.Ins(5), writer.Ins(5, true)}) {
    const Bank bank = ReadOk(bytes);
    ASSERT_EQ(bank.melodic.size(), 1u);
    Registers expected = writer.Melodic(5).registers;
    if (bytes.size() == 54) expected[8] = expected[9] = 0;
    EXPECT_EQ(bank.Melodic(0)->registers, Record(expected));
  }
  EXPECT_EQ(ReadOk(writer.Sbi(5)).format, BankFormat::kSbi);
  EXPECT_EQ(ReadOk(writer.Sbi(5)).Melodic(0)->name, "M5");
  EXPECT_EQ(ReadOk(writer.Ins(5)).format, BankFormat::kAdLibIns);

  BankWriter genmidi;
  genmidi[3].flags = 4;
  genmidi[3].fixed_note = 0;
  const Bank lump = ReadOk(genmidi.Lump());
  EXPECT_EQ(lump.format, BankFormat::kGenMidiLump);
  EXPECT_EQ(lump.Melodic(3)->voices, BankVoices::kTwoVoices);
  EXPECT_EQ(lump.Melodic(0)->name, "I");
  EXPECT_EQ(ReadOk(BankWriter::Wad(genmidi.Lump(), "PWAD")).format,
            BankFormat::kWad);
  // Drums 35 to 81, each at its fixed note.
  EXPECT_EQ(lump.Drum(34), nullptr);
  EXPECT_EQ(lump.Drum(82), nullptr);
  ASSERT_NE(lump.Drum(35), nullptr);
  EXPECT_TRUE(lump.Drum(35)->fixed_pitch);
  EXPECT_EQ(lump.Drum(81)->registers[0], 174);
}

TEST(BankReaderTest, WhatAVoiceCannotCarryIsMarked) {
  BankFileWriter writer;
  writer.Melodic(1).four_operators = true;
  writer.Melodic(2).registers[8] = 4;  // OPL3's alternating sine
  writer.Melodic(2).registers[9] = 7;
  EXPECT_EQ(ReadOk(writer.Wopl()).Melodic(1)->voices,
            BankVoices::kFourOperators);
  EXPECT_EQ(ReadOk(writer.Ail()).Melodic(1)->voices,
            BankVoices::kFourOperators);
  EXPECT_EQ(ReadOk(writer.SbiRecords(true)).Melodic(1)->voices,
            BankVoices::kFourOperators);
  EXPECT_EQ(ReadOk(writer.SbiRecords(true)).Melodic(1)->registers,
            Record(writer.Melodic(1).registers));
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.what);
    const Bank bank = ReadOk(c.write(writer));
    const BankInstrument& two = *bank.Melodic(2);
    EXPECT_TRUE(two.opl3_waveform);
    EXPECT_EQ(two.registers[8], 1);
    EXPECT_EQ(two.registers[9], 3);
  }
  EXPECT_EQ(Opl2Waveform(5), 0);
  EXPECT_EQ(Opl2Waveform(6), 0);
  EXPECT_EQ(Opl2Waveform(2), 2);
}

TEST(BankReaderTest, BankNumberChoosesAmongAFilesBanks) {
  BankFileWriter writer;
  const Bank second = ReadOk(writer.Wopl(3, 2), 1);
  EXPECT_EQ(second.Melodic(0)->registers[0],
            writer.Melodic(0).registers[0] + 1);
  EXPECT_EQ(second.Drum(60)->registers[0], writer.Drum(60).registers[0] + 1);
  EXPECT_EQ(BankDescription("b.wopl", second),
            "b.wopl (WOPL, melodic bank 1 of 3, percussion bank 1 of 2)");
  const Bank third = ReadOk(writer.Wopl(3, 2), 2);
  EXPECT_EQ(third.Drum(60)->registers[0], writer.Drum(60).registers[0]);
  EXPECT_EQ(third.part, "melodic bank 2 of 3, percussion bank 0 of 2");
  EXPECT_FALSE(ReadOk(writer.Wopl(1, 0)).HasPercussion());

  const Bank ail = ReadOk(writer.Ail(), 1);
  EXPECT_EQ(ail.Melodic(0)->registers[0], writer.Melodic(0).registers[0] + 1);
  EXPECT_EQ(ail.Melodic(1), nullptr);
  EXPECT_TRUE(ail.HasPercussion());

  struct Case {
    Bytes bytes;
    int number;
    const char* reason;
  };
  for (const Case& c : {
           Case{writer.Wopl(2, 1), 2,
                "a WOPL file of 2 melodic banks has no bank 2"},
           Case{writer.Ail(), 5, "has no timbre of bank 5"},
           Case{writer.Ibk(), 1,
                "a bank of the IBK format holds one bank only, not bank 1"},
       }) {
    Bank bank;
    const Status read = Read(c.bytes, bank, c.number);
    EXPECT_EQ(read.exit_status(), kExitNotConverted);
    EXPECT_NE(read.reason().find(c.reason), std::string::npos) << read.reason();
  }
}

// Every format cut anywhere is refused with a reason, never read past its
// end (the sanitizers watch the memory), and so is one whose counts or
// offsets point outside the file.
TEST(BankReaderTest, BanksCutShortOrPointingOutsideTheFileAreRefused) {
  BankFileWriter writer;
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.what);
    const Bytes whole = c.write(writer);
    // Not at a record's end: a bank of SBI records has no count.
    for (size_t cut : {size_t{1}, size_t{13}, size_t{40}, whole.size() / 2 + 7,
                       whole.size() - 1}) {
      SCOPED_TRACE(cut);
      Bank bank;
      const Status read = Read(Bytes(whole.begin(), whole.begin() + cut), bank);
      EXPECT_EQ(read.exit_status(), kExitNotConverted);
      EXPECT_EQ(read.reason().rfind("not a bank: ", 0), 0u) << read.reason();
    }
  }
  const auto poke = [](Bytes bytes, size_t at,
                       std::initializer_list<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + at);
    return bytes;
  };
  const Bytes wad = BankWriter::Wad(BankWriter().Lump());
  const Bytes bnk = writer.Bnk();
  const Bytes ail = writer.Ail();
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  for (const Case& c : {
           Case{"WAD count", poke(wad, 4, {0xFF, 0xFF, 0xFF}),
                "the file ends inside its WAD directory"},
           Case{"WAD directory", poke(wad, 8, {0xFF, 0xFF, 0xFF, 0x7F}),
                "the file ends inside its WAD directory"},
           Case{"WAD lump", poke(wad, wad.size() - 32, {0xFF, 0xFF, 0xFF}),
                "the file ends inside its GENMIDI lump"},
           Case{"WOPL count", poke(writer.Wopl(), 13, {0, 2}),
                "the file ends inside its instruments"},
           Case{"WOPL version", poke(writer.Wopl(), 11, {4}),
                "WOPL version 4, newer than the 3 known"},
           Case{"BNK count", poke(bnk, 8, {0xFF, 0xFF, 0xFF, 0xFF}),
                "the file ends inside its BNK name list"},
           Case{"BNK in use", poke(bnk, 8, {129}),
                "its BNK header counts 129 instruments in use of 128"},
           Case{"BNK names", poke(bnk, 12, {0xFF, 0xFF, 0xFF}),
                "the file ends inside its BNK name list"},
           Case{"BNK data", poke(bnk, 16, {0xFF, 0xFF}),
                "the file ends inside the BNK instrument record 127"},
           Case{"BNK index", poke(bnk, 28, {0xFF, 0x7F}),
                "the file ends inside the BNK instrument record 32767"},
           Case{"AIL offset", poke(ail, 8, {0xFF, 0xFF, 0xFF}),
                "the file ends inside the timbre of bank 127 patch 0"},
           Case{"AIL size", poke(ail, ail.size() - 14, {9}),
                "is of 9 bytes, neither 14 (two operators) nor 25 (four)"},
           Case{"AIL patch", poke(ail, 6, {200}),
                "its timbre index names patch 200, past 127"},
           Case{"SBI records", poke(writer.SbiRecords(), 52 * 3, {'X'}),
                "neither one instrument nor a bank of SBI records"},
           Case{"text", Bytes{'h', 'e', 'l', 'l', 'o'},
                "it is none of the formats read"},
           Case{"empty", Bytes{}, "it is none of the formats read"},
       }) {
    SCOPED_TRACE(c.what);
    Bank bank;
    const Status read = Read(c.bytes, bank);
    EXPECT_EQ(read.exit_status(), kExitNotConverted);
    EXPECT_NE(read.reason().find(c.reason), std::string::npos) << read.reason();
  }
}

TEST(BankReaderTest, InstrumentIsTakenByNumberFromABankOrAnInstrumentFile) {
  BankFileWriter writer;
  writer.Melodic(4).empty = true;
  const auto take = [](const Bytes& bytes, std::optional<int> number,
                       BankInstrument& instrument) {
    MemorySource source(bytes);
    BankFormat format;
    return ReadBankInstrument(source, number, instrument, format);
  };
  BankInstrument instrument;
  ASSERT_TRUE(take(writer.Ibk(), 70, instrument).ok());
  EXPECT_EQ(instrument.registers, Record(writer.Melodic(70).registers));
  ASSERT_TRUE(take(writer.Sbi(70), std::nullopt, instrument).ok());
  EXPECT_EQ(instrument.registers, Record(writer.Melodic(70).registers));
  EXPECT_EQ(take(writer.Ibk(), 4, instrument).reason(),
            "instrument 4 of the bank is empty");
  EXPECT_EQ(take(writer.Ibk(), 128, instrument).reason(),
            "no instrument 128: the file holds 128 instruments, 0 to 127");
  EXPECT_EQ(take(writer.Sbi(1), 1, instrument).reason(),
            "no instrument 1: the file holds one instrument, 0");
}

// Reads the registers of an SBI record as the format lays them out.
InstrumentRegisters SbiRecordOf(const std::string& file, size_t record,
                                size_t size) {
  InstrumentRegisters registers;
  for (size_t i = 0; i < registers.size(); ++i) {
    registers[i] = static_cast<uint8_t>(file[record * size + 36 + i]);
  }
  return registers;
}

// Debian's alsa-tools ships Linux's OPL banks: std.sb and drums.sb of SBI
// records, std.o3 of four-operator ones. std.sb uses OPL3 waveforms.
TEST(BankReaderTest, DebiansOplBanksOfSbiRecords) {
  for (const char* name : {"std.sb", "drums.sb", "std.o3"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(testing::kAlsaOplBanks) + name;
    const std::string file = testing::ReadWholeFile(path);
    ASSERT_FALSE(file.empty()) << path << " is missing (Debian: alsa-tools)";
    const bool o3 = std::string(name).ends_with(".o3");
    const size_t size = o3 ? 60 : 52;
    const Bank bank = ReadOk(Bytes(file.begin(), file.end()));
    EXPECT_EQ(bank.format, o3 ? BankFormat::kO3Bank : BankFormat::kSbBank);
    ASSERT_EQ(bank.melodic.size(), 128u);
    int present = 0, four = 0, opl3 = 0;
    for (size_t i = 0; i < 128; ++i) {
      const BankInstrument* instrument = bank.Melodic(static_cast<int>(i));
      if (instrument == nullptr) continue;
      ++present;
      four += instrument->voices == BankVoices::kFourOperators;
      opl3 += instrument->opl3_waveform;
      InstrumentRegisters expected = SbiRecordOf(file, i, size);
      for (size_t wave : {size_t{8}, size_t{9}}) {
        expected[wave] = Opl2Waveform(expected[wave]);
      }
      EXPECT_EQ(instrument->registers, expected) << i;
    }
    if (std::string(name) == "drums.sb") {
      EXPECT_EQ(present, 47);  // keys 35 to 81
      EXPECT_EQ(bank.Melodic(34), nullptr);
    } else {
      EXPECT_EQ(present, 128);
    }
    if (o3) {
      EXPECT_EQ(four, 122);
    }
    if (std::string(name) == "std.sb") {
      EXPECT_GT(opl3, 0);
    }
  }
}

// A large WAD is read at its offsets: the header, the directory, the lump.
TEST(BankReaderTest, AWadIsReadAtItsOffsetsNotWhole) {
  const std::string wad = testing::ReadWholeFile(testing::kFreedoomWad);
  ASSERT_FALSE(wad.empty()) << testing::kFreedoomWad << " is missing";
  const Bytes bytes(wad.begin(), wad.end());
  class Counting : public InputSource {
   public:
    explicit Counting(const Bytes& bytes) : memory_(bytes) {}
    ReadResult ReadAt(int64_t offset, uint8_t* to, size_t count) override {
      ReadResult read = memory_.ReadAt(offset, to, count);
      bytes_read += read.count;
      return read;
    }
    size_t bytes_read = 0;

   private:
    MemorySource memory_;
  } source(bytes);
  Bank bank;
  ASSERT_TRUE(ReadBank(source, 0, bank).ok());
  EXPECT_LT(source.bytes_read, 100'000u) << "of " << bytes.size();
  // The same records as the lump read alone.
  const Bank lump = ReadOk(testing::WadLump(testing::kFreedoomWad, "GENMIDI"));
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(bank.Melodic(i)->registers, lump.Melodic(i)->registers);
  }
  EXPECT_FALSE(bank.Melodic(0)->name.empty());
}

}  // namespace
}  // namespace cmf2inc
