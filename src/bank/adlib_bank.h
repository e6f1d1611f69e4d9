#ifndef CMF2INC_BANK_ADLIB_BANK_H_
#define CMF2INC_BANK_ADLIB_BANK_H_

#include <string_view>

#include "bank/bank.h"
#include "bank/bank_file.h"

namespace cmf2inc {

// AdLib's formats, which give an instrument as its parameters one by one
// (key scale, multiplier, feedback, ...) instead of register bytes: the
// instrument bank (BNK, named instruments; HMI's variant has version 0.0)
// and the single instrument (INS, of 80 bytes, or 54 in early files).
inline constexpr std::string_view kBnkSignature = "ADLIB-";  // at offset 2
inline constexpr int64_t kInsSize = 80;
inline constexpr int64_t kEarlyInsSize = 54;

// Instrument n of the bank is the one its name list's entry n names; an
// entry marked unused is absent. The bank has no percussion.
Status ReadAdLibBnk(BankFile& file, Bank& bank);

// Whether the `size` bytes of `file` are an INS instrument: the format has
// no signature, so every parameter must lie in its range.
Status IsAdLibIns(BankFile& file, int64_t size, bool& is);
Status ReadAdLibIns(BankFile& file, int64_t size, Bank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_ADLIB_BANK_H_
