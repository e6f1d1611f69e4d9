#ifndef CMF2INC_LISTING_BLOCK_WRITER_H_
#define CMF2INC_LISTING_BLOCK_WRITER_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "listing/listing_style.h"
#include "listing/listing_text.h"
#include "listing/score_moments.h"
#include "score/score_code.h"

namespace cmf2inc {

// What a printed block holds.
struct BlockFigures {
  size_t bytes = 0;        // as assembled, the end code included
  size_t rows = 0;         // data rows, grid rows and the end row included
  size_t loop_offset = 0;  // the bytes before the loop label, with one
};

// What the listing's extensions add to the blocks (docs/writing-a-player.md).
struct BlockExtensions {
  // --rhythm: every row with voice columns has a tenth column, which holds
  // block 0's drum hits (the score's hit codes), blanks elsewhere.
  bool drum_column = false;
  // A loop point: the step, and the label that each block gets, on a line of
  // its own before its first code at that step; a wait that spans the step
  // is split there. -1 and nullptr for none.
  int64_t loop_step = -1;
  const std::array<std::string, kBlockCount>* loop_labels = nullptr;
};

// Pass 2: prints data block `block` under `label` from the whole score.
// The block keeps the voice events of the voices whose `voice_block` is
// `block` (VoiceBlocks: by default, the voices whose final program is
// `block`; one event per voice and moment), merges all other time into its
// waits, and cuts the time line at every 32 steps. With `releases`, it also
// keeps the release of such a voice at a moment where it starts no note. It
// begins by ending the line before it.
BlockFigures WriteBlock(ListingText& listing, const ListingSyntax& syntax,
                        std::string_view label, std::span<const uint8_t> score,
                        const std::array<uint8_t, kVoiceCount>& voice_block,
                        int block, bool releases = false,
                        const BlockExtensions& extensions = {});

// The four blocks in turn, under `labels`, as WriteBlock prints each, from
// one decoding of the score.
std::array<BlockFigures, kBlockCount> WriteBlocks(
    ListingText& listing, const ListingSyntax& syntax,
    const std::array<std::string, kBlockCount>& labels,
    std::span<const uint8_t> score,
    const std::array<uint8_t, kVoiceCount>& voice_block, bool releases,
    const BlockExtensions& extensions = {});

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_BLOCK_WRITER_H_
