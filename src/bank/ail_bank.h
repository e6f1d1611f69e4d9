#ifndef CMF2INC_BANK_AIL_BANK_H_
#define CMF2INC_BANK_AIL_BANK_H_

#include "bank/bank.h"
#include "bank/bank_file.h"

namespace cmf2inc {

// The Audio Interface Library's global timbre library (.AD for the OPL2,
// .OPL for the OPL3): an index of (patch, bank, offset) ended by patch and
// bank 0xFF, then the timbres of two operators (14 bytes) or four (25).
// Bank 127 holds the drums, by key. It has no signature: the index must
// point at timbres of those sizes inside the file.

// Whether the file starts with such an index.
Status IsAilLibrary(BankFile& file, bool& is);
// Reads melodic bank `number` and the drums.
Status ReadAilLibrary(BankFile& file, int number, Bank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_AIL_BANK_H_
