#include "bank/tmb_bank.h"

#include <vector>

namespace cmf2inc {
namespace {

constexpr int kInstruments = 128;
constexpr size_t kRecordSize = 13;
constexpr size_t kTransposition = 11;

std::optional<BankInstrument> InstrumentOf(const uint8_t* record, bool drum) {
  std::optional<BankInstrument> instrument = RecordInstrument(record);
  if (!instrument) return instrument;
  if (drum) {
    instrument->fixed_pitch = true;
    instrument->fixed_note = record[kTransposition];
  } else {
    instrument->note_offset = static_cast<int8_t>(record[kTransposition]);
  }
  return instrument;
}

}  // namespace

Status ReadTmbBank(BankFile& file, Bank& bank) {
  bank.format = BankFormat::kTmb;
  std::vector<uint8_t> bytes;
  if (Status read = file.Read(0, kTmbSize, "its 256 TMB instruments", bytes);
      !read.ok()) {
    return read;
  }
  bank.melodic.assign(kInstruments, std::nullopt);
  for (int i = 0; i < kInstruments; ++i) {
    bank.melodic[i] = InstrumentOf(bytes.data() + i * kRecordSize, false);
    bank.percussion[i] =
        InstrumentOf(bytes.data() + (kInstruments + i) * kRecordSize, true);
  }
  return Status();
}

}  // namespace cmf2inc
