#include "bank/bank_reader.h"

#include <string>
#include <vector>

#include "bank/adlib_bank.h"
#include "bank/ail_bank.h"
#include "bank/bank_file.h"
#include "bank/ibk_bank.h"
#include "bank/op2_bank.h"
#include "bank/sbi_bank.h"
#include "bank/tmb_bank.h"
#include "bank/wopl_bank.h"

namespace cmf2inc {
namespace {

constexpr size_t kSignatureBytes = 12;

bool HasAt(const std::vector<uint8_t>& bytes, size_t at,
           std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()) + at,
                          text.size()) == text;
}

// SBI records: one instrument, or a bank of them.
Status ReadSbiFile(BankFile& file, Bank& bank) {
  int64_t size = 0;
  if (Status sized = file.Size(size); !sized.ok()) return sized;
  if (size <= kO3RecordSize) return ReadSbiInstrument(file, size, bank);
  for (int64_t record : {kSbiRecordSize, kO3RecordSize}) {
    bool is = false;
    if (Status read = IsSbiRecordBank(file, size, record, is); !read.ok()) {
      return read;
    }
    if (is) return ReadSbiRecordBank(file, size, record, bank);
  }
  return NotABank("an SBI file of " + std::to_string(size) +
                  " bytes, neither one instrument nor a bank of SBI records "
                  "of 52 or 60 bytes each");
}

// The formats without a signature, by their layout.
Status ReadByLayout(BankFile& file, int number, Bank& bank) {
  int64_t size = 0;
  if (Status sized = file.Size(size); !sized.ok()) return sized;
  if (size == kTmbSize) return ReadTmbBank(file, bank);
  bool is = false;
  if (size == kInsSize || size == kEarlyInsSize) {
    if (Status read = IsAdLibIns(file, size, is); !read.ok()) return read;
    if (is) return ReadAdLibIns(file, size, bank);
  }
  for (int64_t record : {kSbiRecordSize, kO3RecordSize}) {
    if (Status read = IsSbiRecordBank(file, size, record, is); !read.ok()) {
      return read;
    }
    if (is) return ReadSbiRecordBank(file, size, record, bank);
  }
  if (Status read = IsAilLibrary(file, is); !read.ok()) return read;
  if (is) return ReadAilLibrary(file, number, bank);
  return NotABank(
      "it is none of the formats read: a GENMIDI lump (OP2) or a WAD file "
      "that holds one, WOPL, AdLib or HMI BNK, IBK, TMB, an AIL global "
      "timbre library (AD, OPL), SBI records (SBI, SB, O3) or AdLib INS");
}

Status ReadAnyFormat(BankFile& file, int number, Bank& bank) {
  std::vector<uint8_t> start;
  if (Status read = file.ReadUpTo(0, kSignatureBytes, start); !read.ok()) {
    return read;
  }
  if (HasAt(start, 0, kIwadSignature) || HasAt(start, 0, kPwadSignature)) {
    return ReadWadBank(file, bank);
  }
  if (HasAt(start, 0, kOp2Signature)) return ReadOp2Bank(file, bank);
  if (HasAt(start, 0, kWoplSignature)) return ReadWoplBank(file, number, bank);
  if (HasAt(start, 2, kBnkSignature)) return ReadAdLibBnk(file, bank);
  if (HasAt(start, 0, kIbkSignature)) return ReadIbkBank(file, bank);
  if (HasAt(start, 0, kSbiSignature) ||
      HasAt(start, 0, kTwoOperatorSignature) ||
      HasAt(start, 0, kFourOperatorSignature)) {
    return ReadSbiFile(file, bank);
  }
  return ReadByLayout(file, number, bank);
}

bool HoldsBanks(BankFormat format) {
  return format == BankFormat::kWopl || format == BankFormat::kAilLibrary;
}

}  // namespace

Status ReadBank(InputSource& source, int number, Bank& bank) {
  bank = Bank();
  BankFile file(source);
  if (Status read = ReadAnyFormat(file, number, bank); !read.ok()) return read;
  if (number != 0 && !HoldsBanks(bank.format)) {
    return Status::Failure(
        kExitNotConverted,
        "a bank of the " + std::string(BankFormatName(bank.format)) +
            " format holds one bank only, not bank " + std::to_string(number) +
            " (--bank-number chooses among the banks of a WOPL file or an "
            "AIL global timbre library)");
  }
  return Status();
}

Status ReadBankInstrument(InputSource& source, std::optional<int> number,
                          BankInstrument& instrument, BankFormat& format) {
  Bank bank;
  if (Status read = ReadBank(source, 0, bank); !read.ok()) return read;
  format = bank.format;
  const int n = number.value_or(0);
  const int count = static_cast<int>(bank.melodic.size());
  if (n >= count) {
    return Status::Failure(
        kExitNotConverted,
        "no instrument " + std::to_string(n) + ": the file holds " +
            (count == 1 ? std::string("one instrument, 0")
                        : std::to_string(count) + " instruments, 0 to " +
                              std::to_string(count - 1)));
  }
  if (!bank.melodic[n]) {
    return Status::Failure(
        kExitNotConverted,
        "instrument " + std::to_string(n) + " of the bank is empty");
  }
  instrument = *bank.melodic[n];
  return Status();
}

}  // namespace cmf2inc
