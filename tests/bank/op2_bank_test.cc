#include "bank/op2_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bank/bank_reader.h"
#include "support/bank_fixtures.h"
#include "support/run_program.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;

Status Read(const Bytes& bytes, Bank& bank) {
  MemorySource source(bytes);
  return ReadBank(source, 0, bank);
}

Bank BankOf(const Bytes& bytes) {
  Bank bank;
  const Status read = Read(bytes, bank);
  EXPECT_TRUE(read.ok()) << read.reason();
  return bank;
}

TEST(Op2BankTest, LumpAndWadsGiveTheFirstVoicesInRecordOrder) {
  BankWriter writer;
  writer[5].flags = 1 | 4;
  writer[5].fixed_note = 48;
  writer[5].first.base_note_offset = -12;
  writer[5].first.registers = {0x20, 0x60, 0x80, 0xE0, 0xC0, 0x3F, 0x0C,
                               0x21, 0x61, 0x81, 0xE1, 0x40, 0x15, 0x99};
  const Bytes lump = writer.Lump();
  for (const Bytes& bytes :
       {lump, BankWriter::Wad(lump, "IWAD"), BankWriter::Wad(lump, "PWAD")}) {
    Bank bank;
    ASSERT_TRUE(Read(bytes, bank).ok());
    const BankInstrument& five = *bank.Melodic(5);
    EXPECT_TRUE(five.fixed_pitch);
    EXPECT_EQ(five.voices, BankVoices::kTwoVoices);
    EXPECT_EQ(five.fixed_note, 48);
    EXPECT_EQ(five.note_offset, -12);
    const InstrumentRegisters record = {0x20, 0x21, 0xC0 | 0x3F, 0x40 | 0x15,
                                        0x60, 0x61, 0x80,        0x81,
                                        0xE0, 0xE1, 0x0C};
    EXPECT_EQ(five.registers, record);
    EXPECT_FALSE(bank.Melodic(6)->fixed_pitch);
    // Instrument i's modulator 20h is i in the writer's bank: the last is
    // the drum of key 81.
    EXPECT_EQ(bank.Drum(kOp2HighestDrum)->registers[0], 174);
  }
}

// `wad` with `lump` added last, named `name`: the lump goes where the
// directory was, and the directory, one entry longer, after it.
Bytes WithLumpAdded(const Bytes& wad, const char* name, const Bytes& lump) {
  const auto word = [](const Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 |
                                 bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  const auto put_word = [](Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (value >> (8 * i)) & 0xFF;
  };
  const uint32_t count = word(wad, 4);
  const uint32_t directory = word(wad, 8);
  Bytes out(wad.begin(), wad.begin() + directory);
  out.insert(out.end(), lump.begin(), lump.end());
  const auto new_directory = static_cast<uint32_t>(out.size());
  out.insert(out.end(), wad.begin() + directory,
             wad.begin() + directory + 16 * count);
  Bytes entry(16, 0);
  put_word(entry, 0, directory);
  put_word(entry, 4, static_cast<uint32_t>(lump.size()));
  std::copy(name, name + std::strlen(name), entry.begin() + 8);
  out.insert(out.end(), entry.begin(), entry.end());
  put_word(out, 4, count + 1);
  put_word(out, 8, new_directory);
  return out;
}

// Of two lumps of one name, a WAD reader takes the last: a later lump
// replaces an earlier one, as a PWAD's replace an IWAD's.
TEST(Op2BankTest, TheLastGenMidiLumpOfAWadCounts) {
  BankWriter first;
  BankWriter last;
  last[0].fixed_note = 77;
  last[0].first.registers[0] = 0x42;
  const Bytes wad =
      WithLumpAdded(BankWriter::Wad(first.Lump()), "GENMIDI", last.Lump());
  const Bank bank = BankOf(wad);
  ASSERT_NE(bank.Melodic(0), nullptr);
  EXPECT_EQ(bank.Melodic(0)->fixed_note, 77);
  EXPECT_EQ(bank.Melodic(0)->registers[0], 0x42);
  EXPECT_EQ(bank.Melodic(1)->registers[0], 1);
}

TEST(Op2BankTest, FilesThatAreNoBankAreRefused) {
  const Bytes lump = BankWriter().Lump();
  Bytes no_genmidi = BankWriter::Wad(lump);
  no_genmidi[no_genmidi.size() - 24] = 'X';  // GENMIDI becomes XENMIDI
  Bytes cut_lump(lump.begin(), lump.begin() + 1000);
  Bytes wrong_lump = BankWriter::Wad(lump);
  wrong_lump[16] = '?';  // the lump's "#OPL_II#"
  Bytes directory_past_end = BankWriter::Wad(lump);
  directory_past_end[8] = 0xFF;
  directory_past_end[11] = 0x7F;
  Bytes huge_count = BankWriter::Wad(lump);
  huge_count[4] = huge_count[5] = huge_count[6] = 0xFF;
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  for (const Case& c : {
           Case{"no GENMIDI", no_genmidi, "a WAD file without a GENMIDI"},
           Case{"lump cut", cut_lump, "the file ends inside its GENMIDI"},
           Case{"lump unsigned", wrong_lump, "does not begin with"},
           Case{"directory past the end", directory_past_end,
                "ends inside its WAD directory"},
           Case{"more entries than the file", huge_count,
                "ends inside its WAD directory"},
       }) {
    SCOPED_TRACE(c.what);
    Bank bank;
    const Status read = Read(c.bytes, bank);
    EXPECT_EQ(read.exit_status(), kExitNotConverted);
    EXPECT_NE(read.reason().find(c.reason), std::string::npos) << read.reason();
  }
}

// Debian's freedoom: its GENMIDI read from the WAD is the lump read alone,
// and the record of instrument 0 takes the lump's bytes in record order.
TEST(Op2BankTest, DebiansFreedoomBank) {
  const std::string wad = testing::ReadWholeFile(testing::kFreedoomWad);
  ASSERT_FALSE(wad.empty())
      << testing::kFreedoomWad << " is missing (Debian: freedoom)";
  const Bytes lump = testing::WadLump(testing::kFreedoomWad, "GENMIDI");
  const Bank from_wad = BankOf(Bytes(wad.begin(), wad.end()));
  const Bank from_lump = BankOf(lump);
  for (int slot = 0; slot < Bank::kSlots; ++slot) {
    const BankInstrument* instrument = from_lump.Slot(slot);
    const bool drum = slot >= Bank::DrumSlot(kOp2LowestDrum) &&
                      slot <= Bank::DrumSlot(kOp2HighestDrum);
    ASSERT_EQ(instrument != nullptr, slot < kMelodicPrograms || drum) << slot;
    if (instrument == nullptr) continue;
    EXPECT_EQ(from_wad.Slot(slot)->registers, instrument->registers);
    EXPECT_EQ(instrument->fixed_pitch, drum) << slot;
    // DMX's chip is an OPL2: no waveform is changed.
    EXPECT_FALSE(instrument->opl3_waveform);
  }
  const uint8_t* v = lump.data() + 8 + 4;
  const InstrumentRegisters record = {v[0],
                                      v[7],
                                      static_cast<uint8_t>(v[4] | v[5]),
                                      static_cast<uint8_t>(v[11] | v[12]),
                                      v[1],
                                      v[8],
                                      v[2],
                                      v[9],
                                      v[3],
                                      v[10],
                                      v[6]};
  EXPECT_EQ(from_lump.Melodic(0)->registers, record);
}

}  // namespace
}  // namespace cmf2inc
