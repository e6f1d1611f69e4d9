#ifndef CMF2INC_BANK_TMB_BANK_H_
#define CMF2INC_BANK_TMB_BANK_H_

#include <cstdint>

#include "bank/bank.h"
#include "bank/bank_file.h"

namespace cmf2inc {

// The Apogee Sound System's timbre bank: 128 melodic instruments and 128
// drums by key, each a CMF record with a transposition (a drum's: the key
// it plays) and a velocity offset. It has no signature: a file of exactly
// kTmbSize bytes is one.
inline constexpr int64_t kTmbSize = 256 * 13;

Status ReadTmbBank(BankFile& file, Bank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_TMB_BANK_H_
