#ifndef CMF2INC_BANK_WOPL_BANK_H_
#define CMF2INC_BANK_WOPL_BANK_H_

#include <string_view>

#include "bank/bank.h"
#include "bank/bank_file.h"

namespace cmf2inc {

// Wohlstand's OPL3 bank (libADLMIDI's and OPL3BankEditor's own): any count
// of melodic banks and of percussion banks of 128 instruments each, of two
// or four operators.
inline constexpr std::string_view kWoplSignature{"WOPL3-BANK\0", 11};

// Reads melodic bank `number`, and percussion bank `number` where the file
// has one, percussion bank 0 otherwise.
Status ReadWoplBank(BankFile& file, int number, Bank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_WOPL_BANK_H_
