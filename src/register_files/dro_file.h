#ifndef CMF2INC_REGISTER_FILES_DRO_FILE_H_
#define CMF2INC_REGISTER_FILES_DRO_FILE_H_

// DOSBox Raw OPL, version 2.0 (what DOSBox captures; AdPlug plays it): a
// header, the codemap (the registers a write's code stands for) and pairs
// of bytes, each a write (code, value) or a delay in milliseconds.
//
// Every write of a step comes at the step's time, rounded to the
// millisecond from the song's start, so no error adds up. The codemap has
// 128 codes, two of them the delays', and the reset at start-up clears
// every register from 01h to F5h: the writes to registers that the OPL2
// does not have (which do nothing on the chip) are left out, so that the
// codemap holds the chip's 123 registers at most.

#include "common/byte_sink.h"
#include "common/status.h"
#include "register_files/recorded_writes.h"

namespace cmf2inc {

// Fails with kExitCannotCreate when the song lasts past the 2^32 - 1
// milliseconds (49 days) that the header's length holds, or as `out`
// fails.
Status WriteDroFile(const RegisterFileSong& song, ByteSink& out);

}  // namespace cmf2inc

#endif  // CMF2INC_REGISTER_FILES_DRO_FILE_H_
