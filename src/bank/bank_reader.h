#ifndef CMF2INC_BANK_BANK_READER_H_
#define CMF2INC_BANK_BANK_READER_H_

#include <optional>

#include "bank/bank.h"
#include "common/input_source.h"
#include "common/status.h"

namespace cmf2inc {

// Reads a bank of any format this library knows, told by its signature and,
// for the formats that have none (TMB, AIL, AdLib INS, a bank of SBI
// records that begins with an empty one), by its layout. `number` chooses
// among the banks of a WOPL or AIL file; any other holds bank 0 alone.
// Fails with kExitNotConverted and the reason when the file is no bank it
// knows, or is one cut short or broken, and with the source's status when
// it cannot be read. The reader never reads past the file's end, nor more
// of it than the bank it takes.
Status ReadBank(InputSource& source, int number, Bank& bank);

// Instrument `number` (0 unless given) of the bank, or of the file that
// holds one instrument (SBI, AdLib INS), for --instrument. Fails as
// ReadBank does, and when the bank has no such instrument or leaves it
// empty.
Status ReadBankInstrument(InputSource& source, std::optional<int> number,
                          BankInstrument& instrument, BankFormat& format);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_BANK_READER_H_
