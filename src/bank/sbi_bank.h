#ifndef CMF2INC_BANK_SBI_BANK_H_
#define CMF2INC_BANK_SBI_BANK_H_

#include <cstdint>
#include <string_view>

#include "bank/bank.h"
#include "bank/bank_file.h"

namespace cmf2inc {

// Sound Blaster instruments: a name and a CMF record. One alone is an SBI
// file (52 bytes, 51 in some); Linux's OPL drivers keep 128 of them one
// after another as a bank (std.sb, drums.sb), and 128 records of four
// operators (60 bytes) as an O3 bank (std.o3). A bank's empty record has no
// signature and zeros for its registers.
inline constexpr std::string_view kSbiSignature = "SBI\x1A";
inline constexpr std::string_view kTwoOperatorSignature = "2OP\x1A";
inline constexpr std::string_view kFourOperatorSignature = "4OP\x1A";
inline constexpr int64_t kSbiRecordSize = 52;
inline constexpr int64_t kO3RecordSize = 60;

// The file of `size` bytes as one instrument.
Status ReadSbiInstrument(BankFile& file, int64_t size, Bank& bank);

// Whether the file of `size` bytes is a bank of records of `record_size`:
// each is a Sound Blaster instrument or empty, and one at least is not.
Status IsSbiRecordBank(BankFile& file, int64_t size, int64_t record_size,
                       bool& is);
// The records as melodic instruments 0, 1, ...; the bank has no percussion.
Status ReadSbiRecordBank(BankFile& file, int64_t size, int64_t record_size,
                         Bank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_SBI_BANK_H_
