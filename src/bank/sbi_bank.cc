#include "bank/sbi_bank.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cmf2inc {
namespace {

constexpr size_t kNameAt = 4;
constexpr size_t kNameSize = 32;
constexpr size_t kRegistersAt = 36;
constexpr int64_t kShortSbiSize = 51;  // without the last reserved byte

enum class Record { kEmpty, kTwoOperators, kFourOperators, kNone };

Record KindOf(const uint8_t* record, int64_t size) {
  const std::string_view signature(reinterpret_cast<const char*>(record), 4);
  if (signature == kSbiSignature || signature == kTwoOperatorSignature) {
    return Record::kTwoOperators;
  }
  if (signature == kFourOperatorSignature && size >= kO3RecordSize) {
    return Record::kFourOperators;
  }
  // An empty record has neither a signature nor registers; its name and
  // effect fields may hold anything.
  if (std::all_of(record + kRegistersAt, record + size,
                  [](uint8_t b) { return b == 0; })) {
    return Record::kEmpty;
  }
  return Record::kNone;
}

std::optional<BankInstrument> InstrumentOf(const uint8_t* record, Record kind) {
  if (kind == Record::kEmpty) return std::nullopt;
  std::optional<BankInstrument> instrument =
      RecordInstrument(record + kRegistersAt);
  if (!instrument) instrument.emplace();
  if (kind == Record::kFourOperators) {
    instrument->voices = BankVoices::kFourOperators;
  }
  instrument->name = FieldText(record + kNameAt, kNameSize);
  return instrument;
}

}  // namespace

Status ReadSbiInstrument(BankFile& file, int64_t size, Bank& bank) {
  bank.format = BankFormat::kSbi;
  std::vector<uint8_t> bytes;
  if (size < kShortSbiSize) {
    return NotABank("an SBI file of " + std::to_string(size) +
                    " bytes, fewer than the 51 of one instrument");
  }
  const int64_t record = std::min(size, kO3RecordSize);
  if (Status read = file.Read(0, record, "its SBI instrument", bytes);
      !read.ok()) {
    return read;
  }
  bank.melodic.assign(1,
                      InstrumentOf(bytes.data(), KindOf(bytes.data(), record)));
  return Status();
}

Status IsSbiRecordBank(BankFile& file, int64_t size, int64_t record_size,
                       bool& is) {
  is = false;
  if (size < 2 * record_size || size % record_size != 0) return Status();
  std::vector<uint8_t> bytes;
  bool any = false;
  for (int64_t at = 0; at < size; at += record_size) {
    if (Status read = file.Read(at, record_size, "its SBI records", bytes);
        !read.ok()) {
      return read;
    }
    const Record kind = KindOf(bytes.data(), record_size);
    if (kind == Record::kNone) return Status();
    // A bank of two-operator records has no four-operator one.
    if (kind == Record::kFourOperators && record_size != kO3RecordSize) {
      return Status();
    }
    any = any || kind != Record::kEmpty;
  }
  is = any;
  return Status();
}

Status ReadSbiRecordBank(BankFile& file, int64_t size, int64_t record_size,
                         Bank& bank) {
  bank.format =
      record_size == kO3RecordSize ? BankFormat::kO3Bank : BankFormat::kSbBank;
  bank.melodic.clear();
  std::vector<uint8_t> bytes;
  for (int64_t at = 0; at < size; at += record_size) {
    if (Status read = file.Read(at, record_size, "its SBI records", bytes);
        !read.ok()) {
      return read;
    }
    bank.melodic.push_back(
        InstrumentOf(bytes.data(), KindOf(bytes.data(), record_size)));
  }
  return Status();
}

}  // namespace cmf2inc
