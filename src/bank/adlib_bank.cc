#include "bank/adlib_bank.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/number_text.h"

namespace cmf2inc {
namespace {

constexpr size_t kHeaderSize = 28;
constexpr size_t kNameEntrySize = 12;
constexpr size_t kRecordSize = 30;
constexpr int kParameters = 13;

// An operator's parameters, in the order of the formats.
enum Parameter {
  kKeyScale,
  kMultiplier,
  kFeedback,
  kAttack,
  kSustain,
  kSustaining,  // the envelope holds at its sustain level
  kDecay,
  kRelease,
  kLevel,
  kTremolo,
  kVibrato,
  kKeyScaleRate,
  kFrequencyModulation,  // connection: 1 frequency modulation, 0 additive
};
// The largest value of each: the parameters of an INS file are checked
// against them.
constexpr int kLargest[kParameters] = {3,  15, 7, 15, 15, 1, 15,
                                       15, 63, 1, 1,  1,  1};
using Operator = std::array<int, kParameters>;

uint8_t Flag(int value, int bit) {
  return static_cast<uint8_t>(value != 0 ? 1 << bit : 0);
}

uint8_t Characteristic(const Operator& op) {
  return static_cast<uint8_t>(
      Flag(op[kTremolo], 7) | Flag(op[kVibrato], 6) | Flag(op[kSustaining], 5) |
      Flag(op[kKeyScaleRate], 4) | (op[kMultiplier] & 0x0F));
}

uint8_t Pair(int high, int low) {
  return static_cast<uint8_t>((high & 0x0F) << 4 | (low & 0x0F));
}

// The modulator's feedback and connection are the voice's. HMI's banks
// store the connection the other way round: 1 additive.
InstrumentRegisters RegistersOf(const Operator& modulator,
                                const Operator& carrier, int modulator_wave,
                                int carrier_wave, bool hmi) {
  const bool additive = (modulator[kFrequencyModulation] != 0) == hmi;
  const auto level = [](const Operator& op) {
    return static_cast<uint8_t>((op[kKeyScale] & 3) << 6 | (op[kLevel] & 0x3F));
  };
  return {Characteristic(modulator),
          Characteristic(carrier),
          level(modulator),
          level(carrier),
          Pair(modulator[kAttack], modulator[kDecay]),
          Pair(carrier[kAttack], carrier[kDecay]),
          Pair(modulator[kSustain], modulator[kRelease]),
          Pair(carrier[kSustain], carrier[kRelease]),
          static_cast<uint8_t>(modulator_wave),
          static_cast<uint8_t>(carrier_wave),
          static_cast<uint8_t>((modulator[kFeedback] & 7) << 1 | additive)};
}

// `width`: 1 byte a parameter (BNK) or 2 (INS, little-endian).
Operator OperatorAt(const uint8_t* at, int width) {
  Operator op{};
  for (int i = 0; i < kParameters; ++i) {
    op[i] = width == 1 ? at[i] : LittleEndian16(at + 2 * i);
  }
  return op;
}

BankInstrument BnkInstrument(const uint8_t* record, bool hmi) {
  BankInstrument instrument;
  SetRegisters(instrument, RegistersOf(OperatorAt(record + 2, 1),
                                       OperatorAt(record + 2 + kParameters, 1),
                                       record[28], record[29], hmi));
  return instrument;
}

}  // namespace

Status ReadAdLibBnk(BankFile& file, Bank& bank) {
  std::vector<uint8_t> header;
  if (Status read = file.Read(0, kHeaderSize, "its BNK header", header);
      !read.ok()) {
    return read;
  }
  const bool hmi = header[0] == 0 && header[1] == 0;
  bank.format = hmi ? BankFormat::kHmiBnk : BankFormat::kAdLibBnk;
  const uint16_t used = LittleEndian16(header.data() + 8);
  const uint16_t count = LittleEndian16(header.data() + 10);
  const int64_t names_at = LittleEndian32(header.data() + 12);
  const int64_t data_at = LittleEndian32(header.data() + 16);
  if (used > count) {
    return NotABank("its BNK header counts " +
                    Plural(used, "instrument", "instruments") + " in use of " +
                    std::to_string(count));
  }
  std::vector<uint8_t> names;
  if (Status read = file.Read(names_at, size_t{count} * kNameEntrySize,
                              "its BNK name list", names);
      !read.ok()) {
    return read;
  }
  bank.melodic.assign(count, std::nullopt);
  std::vector<uint8_t> record;
  for (int i = 0; i < count; ++i) {
    const uint8_t* entry = names.data() + i * kNameEntrySize;
    // HMI's banks keep a drum's key in the flag, and use every entry.
    if (!hmi && entry[2] == 0) continue;
    const int index = LittleEndian16(entry);
    if (Status read =
            file.Read(data_at + int64_t{index} * kRecordSize, kRecordSize,
                      "the BNK instrument record " + std::to_string(index) +
                          " that its name list points to",
                      record);
        !read.ok()) {
      return read;
    }
    BankInstrument instrument = BnkInstrument(record.data(), hmi);
    instrument.name = FieldText(entry + 3, 9);
    bank.melodic[i] = std::move(instrument);
  }
  return Status();
}

Status IsAdLibIns(BankFile& file, int64_t size, bool& is) {
  is = false;
  std::vector<uint8_t> bytes;
  if (Status read = file.Read(0, size, "its INS instrument", bytes);
      !read.ok()) {
    return read;
  }
  if (bytes[0] > 1 || bytes[1] > 10) return Status();  // mode, voice
  for (int i = 0; i < 2 * kParameters; ++i) {
    const int value = LittleEndian16(bytes.data() + 2 + 2 * i);
    if (value > kLargest[i % kParameters]) return Status();
  }
  if (size == kInsSize) {
    for (int wave : {LittleEndian16(bytes.data() + 54),
                     LittleEndian16(bytes.data() + 56)}) {
      if (wave > 7) return Status();
    }
  }
  is = true;
  return Status();
}

Status ReadAdLibIns(BankFile& file, int64_t size, Bank& bank) {
  bank.format = BankFormat::kAdLibIns;
  std::vector<uint8_t> bytes;
  if (Status read = file.Read(0, size, "its INS instrument", bytes);
      !read.ok()) {
    return read;
  }
  const bool waves = size == kInsSize;
  BankInstrument instrument;
  SetRegisters(
      instrument,
      RegistersOf(OperatorAt(bytes.data() + 2, 2),
                  OperatorAt(bytes.data() + 2 + 2 * kParameters, 2),
                  waves ? bytes[54] : 0, waves ? bytes[56] : 0, false));
  bank.melodic.assign(1, std::move(instrument));
  return Status();
}

}  // namespace cmf2inc
