#ifndef CMF2INC_BANK_IBK_BANK_H_
#define CMF2INC_BANK_IBK_BANK_H_

#include <string_view>

#include "bank/bank.h"
#include "bank/bank_file.h"

namespace cmf2inc {

// Creative's instrument bank: 128 melodic instruments as CMF records, each
// with its transposition, then their names. It has no percussion.
inline constexpr std::string_view kIbkSignature = "IBK\x1A";

Status ReadIbkBank(BankFile& file, Bank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_IBK_BANK_H_
