#ifndef CMF2INC_REGISTER_FILES_VGM_FILE_H_
#define CMF2INC_REGISTER_FILES_VGM_FILE_H_

// Video Game Music, version 1.51: a header of 80h bytes that gives the
// YM3812's (OPL2's) clock, 3,579,545 Hz, and the song's samples at
// 44,100 Hz; the commands (5Ah: a write to the chip, register and value;
// 61h, 62h, 63h, 70h to 7Fh: waits in samples; 66h: the end); then the GD3
// tag, eleven UTF-16 texts, the first the song's title where it has one.
//
// Every write of a step comes at the step's time, rounded to the sample
// from the song's start, so no error adds up. Nothing loops.

#include "common/byte_sink.h"
#include "common/status.h"
#include "register_files/recorded_writes.h"

namespace cmf2inc {

inline constexpr int kVgmSampleRate = 44100;
inline constexpr uint32_t kYm3812Clock = 3579545;

// Fails with kExitCannotCreate when the song lasts past the 2^32 - 1
// samples (27 hours) that the header's count holds, or as `out` fails.
Status WriteVgmFile(const RegisterFileSong& song, ByteSink& out);

}  // namespace cmf2inc

#endif  // CMF2INC_REGISTER_FILES_VGM_FILE_H_
