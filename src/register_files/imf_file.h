#ifndef CMF2INC_REGISTER_FILES_IMF_FILE_H_
#define CMF2INC_REGISTER_FILES_IMF_FILE_H_

// id Software's music format, IMF type 1: a 16-bit length of the data, then
// records of four bytes (register, value, and a 16-bit delay in ticks of
// the game's timer after the write), then a tag: 1Ah, the title, composer
// and remarks (each ended by a NUL), and the program's name in 9 bytes.
// The file does not say its timer's rate: the player must know it. 560 Hz
// is that of Commander Keen, and what players take a .imf file to be; 700
// Hz that of Wolfenstein 3-D (.wlf); 280 Hz that of Duke Nukem II.
//
// Every write of a step comes at the step's time, rounded to the tick from
// the song's start, so no error adds up; the delay after a step's last
// write reaches the next step that writes. A wait longer than the 65,535
// ticks a delay holds goes on in writes of 0 to register 00h, which the
// OPL2 does not have.

#include "common/byte_sink.h"
#include "common/status.h"
#include "register_files/recorded_writes.h"

namespace cmf2inc {

inline constexpr int kDefaultImfRate = 560;
// The data's length is 16 bits: 16,383 records of 4 bytes.
inline constexpr int64_t kMostImfRecords = 0xFFFF / 4;

// `rate`: the timer's ticks a second. Fails with kExitCannotCreate when
// the song needs more records than the file holds, or as `out` fails.
Status WriteImfFile(const RegisterFileSong& song, int rate, ByteSink& out);

}  // namespace cmf2inc

#endif  // CMF2INC_REGISTER_FILES_IMF_FILE_H_
