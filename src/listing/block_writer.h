#ifndef CMF2INC_LISTING_BLOCK_WRITER_H_
#define CMF2INC_LISTING_BLOCK_WRITER_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "listing/listing_style.h"
#include "listing/listing_text.h"
#include "listing/score_moments.h"
#include "score/score_code.h"

namespace cmf2inc {

// What a printed block holds.
struct BlockFigures {
  size_t bytes = 0;  // as assembled, the end code included
  size_t rows = 0;   // data rows, grid rows and the end row included
};

// Pass 2: prints data block `block` under `label` from the whole score's
// moments. The block keeps the slots of the voices whose `voice_block` is
// `block` (VoiceBlocks: by default, the voices whose final program is
// `block`; one row per moment), merges all other time into its waits, and
// cuts the time line at every 32 steps. It begins by ending the line before
// it. The four blocks print from one decoding of the score.
BlockFigures WriteBlock(ListingText& listing, const AssemblerSyntax& syntax,
                        std::string_view label, const ScoreMoments& moments,
                        const std::array<uint8_t, kVoiceCount>& voice_block,
                        int block);

// The same for one block, decoding `score` for it; with `releases`, the
// block also keeps the release of its voice at a moment where it starts no
// note.
BlockFigures WriteBlock(ListingText& listing, const AssemblerSyntax& syntax,
                        std::string_view label,
                        std::span<const uint8_t> score,
                        const std::array<uint8_t, kVoiceCount>& voice_block,
                        int block, bool releases = false);

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_BLOCK_WRITER_H_
