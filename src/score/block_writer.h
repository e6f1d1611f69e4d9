#ifndef CMF2INC_SCORE_BLOCK_WRITER_H_
#define CMF2INC_SCORE_BLOCK_WRITER_H_

#include <array>
#include <cstdint>
#include <span>

#include "common/listing.h"
#include "score/data_line_writer.h"
#include "score/score_code.h"

namespace cmf2inc {

// Pass 2: prints data block `block` (CMF_Data0 to CMF_Data3) from the whole
// score. The block keeps the voice events of the voices whose final program
// is `block`, merges all other time into its waits, and cuts the time line at
// every 32 steps.
void WriteBlock(Listing& listing, DataLineWriter& lines,
                std::span<const uint8_t> score,
                const std::array<uint8_t, kVoiceCount>& voice_program,
                int block);

// Prints a wait of 1 to 4096 steps as a 9-character wait field.
void WriteWait(Listing& listing, DataLineWriter& lines, int steps);

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_BLOCK_WRITER_H_
