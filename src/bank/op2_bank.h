#ifndef CMF2INC_BANK_OP2_BANK_H_
#define CMF2INC_BANK_OP2_BANK_H_

#include <string_view>

#include "bank/bank.h"
#include "bank/bank_file.h"

namespace cmf2inc {

// DMX's OP2 bank, the GENMIDI lump of Doom's WAD files: 128 melodic
// instruments and 47 drums (keys 35 to 81), each of one or two voices, then
// their names.
inline constexpr std::string_view kOp2Signature = "#OPL_II#";
inline constexpr std::string_view kIwadSignature = "IWAD";
inline constexpr std::string_view kPwadSignature = "PWAD";
inline constexpr int kOp2LowestDrum = 35;
inline constexpr int kOp2HighestDrum = 81;

// The lump, alone in its file.
Status ReadOp2Bank(BankFile& file, Bank& bank);
// A WAD file (IWAD or PWAD): its last lump named GENMIDI.
Status ReadWadBank(BankFile& file, Bank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_OP2_BANK_H_
