#include "bank/ibk_bank.h"

#include <vector>

namespace cmf2inc {
namespace {

constexpr int kInstruments = 128;
constexpr size_t kRecordSize = 16;
constexpr size_t kNameSize = 9;
constexpr size_t kTransposition = 12;
constexpr size_t kSize =
    kIbkSignature.size() + kInstruments * (kRecordSize + kNameSize);

}  // namespace

Status ReadIbkBank(BankFile& file, Bank& bank) {
  bank.format = BankFormat::kIbk;
  std::vector<uint8_t> bytes;
  if (Status read = file.Read(0, kSize, "its 128 IBK instruments", bytes);
      !read.ok()) {
    return read;
  }
  const uint8_t* names =
      bytes.data() + kIbkSignature.size() + kInstruments * kRecordSize;
  bank.melodic.assign(kInstruments, std::nullopt);
  for (int i = 0; i < kInstruments; ++i) {
    const uint8_t* record =
        bytes.data() + kIbkSignature.size() + i * kRecordSize;
    bank.melodic[i] = RecordInstrument(record);
    if (!bank.melodic[i]) continue;
    bank.melodic[i]->note_offset = static_cast<int8_t>(record[kTransposition]);
    bank.melodic[i]->name = FieldText(names + i * kNameSize, kNameSize);
  }
  return Status();
}

}  // namespace cmf2inc
