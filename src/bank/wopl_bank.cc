#include "bank/wopl_bank.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/number_text.h"

namespace cmf2inc {
namespace {

constexpr size_t kHeaderSize = 19;
constexpr size_t kBankNameSize = 34;  // a name of 32, its MIDI LSB and MSB
constexpr int kLatestVersion = 3;
constexpr int kInstrumentsABank = 128;
constexpr size_t kNameSize = 32;
constexpr size_t kOperators = 42;  // each: 20h, 40h, 60h, 80h, E0h
constexpr uint8_t kFourOperators = 0x01;
constexpr uint8_t kPseudoFourOperators = 0x02;
constexpr uint8_t kBlank = 0x04;

// The entry's operators come carrier first: carrier 1, modulator 1,
// carrier 2, modulator 2.
std::optional<BankInstrument> InstrumentOf(const uint8_t* entry, bool drum) {
  const uint8_t flags = entry[39];
  if ((flags & kBlank) != 0) return std::nullopt;
  BankInstrument instrument;
  instrument.name = FieldText(entry, kNameSize);
  instrument.note_offset = static_cast<int16_t>(BigEndian16(entry + 32));
  if ((flags & kFourOperators) != 0) {
    instrument.voices = (flags & kPseudoFourOperators) != 0
                            ? BankVoices::kTwoVoices
                            : BankVoices::kFourOperators;
  }
  const uint8_t* carrier = entry + kOperators;
  const uint8_t* modulator = carrier + 5;
  SetRegisters(instrument, {modulator[0], carrier[0], modulator[1], carrier[1],
                            modulator[2], carrier[2], modulator[3], carrier[3],
                            modulator[4], carrier[4], entry[40]});
  // A drum plays its key number, or the key it is struck with where that is
  // 0, moved by its offset.
  const uint8_t key = entry[38];
  if (drum && key != 0) {
    instrument.fixed_pitch = true;
    instrument.fixed_note =
        static_cast<uint8_t>(std::clamp(key + instrument.note_offset, 0, 255));
  }
  return instrument;
}

Status ReadInstruments(BankFile& file, int64_t offset, size_t entry_size,
                       bool drum,
                       std::vector<std::optional<BankInstrument>>& into) {
  std::vector<uint8_t> entries;
  if (Status read = file.Read(
          offset, entry_size * kInstrumentsABank,
          drum ? "its percussion instruments" : "its melodic instruments",
          entries);
      !read.ok()) {
    return read;
  }
  into.clear();
  for (int i = 0; i < kInstrumentsABank; ++i) {
    into.push_back(InstrumentOf(entries.data() + i * entry_size, drum));
  }
  return Status();
}

}  // namespace

Status ReadWoplBank(BankFile& file, int number, Bank& bank) {
  bank.format = BankFormat::kWopl;
  std::vector<uint8_t> header;
  if (Status read = file.Read(0, kHeaderSize, "its WOPL header", header);
      !read.ok()) {
    return read;
  }
  const int version = LittleEndian16(header.data() + 11);
  if (version > kLatestVersion) {
    return NotABank("WOPL version " + std::to_string(version) +
                    ", newer than the 3 known");
  }
  const int melodic_banks = BigEndian16(header.data() + 13);
  const int percussion_banks = BigEndian16(header.data() + 15);
  if (number >= melodic_banks) {
    return NotABank("a WOPL file of " +
                    Plural(melodic_banks, "melodic bank", "melodic banks") +
                    " has no bank " + std::to_string(number));
  }
  const int drums = number < percussion_banks ? number : 0;
  const size_t entry_size = version >= 3 ? 66 : 62;
  const int64_t bank_size = int64_t{kInstrumentsABank} * entry_size;
  const int64_t instruments =
      kHeaderSize +
      (version >= 2 ? int64_t{melodic_banks + percussion_banks} * kBankNameSize
                    : 0);
  // Every bank the header counts must be there, though only two are read.
  const int64_t end =
      instruments + int64_t{melodic_banks + percussion_banks} * bank_size;
  std::vector<uint8_t> last;
  if (Status read = file.Read(end - 1, 1, "its instruments", last);
      !read.ok()) {
    return read;
  }
  if (Status read = ReadInstruments(file, instruments + number * bank_size,
                                    entry_size, false, bank.melodic);
      !read.ok()) {
    return read;
  }
  bank.part = "melodic bank " + std::to_string(number) + " of " +
              std::to_string(melodic_banks);
  if (percussion_banks == 0) {
    bank.part += ", no percussion";
    return Status();
  }
  std::vector<std::optional<BankInstrument>> percussion;
  if (Status read = ReadInstruments(
          file, instruments + int64_t{melodic_banks + drums} * bank_size,
          entry_size, true, percussion);
      !read.ok()) {
    return read;
  }
  std::move(percussion.begin(), percussion.end(), bank.percussion.begin());
  bank.part += ", percussion bank " + std::to_string(drums) + " of " +
               std::to_string(percussion_banks);
  return Status();
}

}  // namespace cmf2inc
