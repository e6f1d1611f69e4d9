#ifndef CMF2INC_LISTING_LISTING_WRITER_H_
#define CMF2INC_LISTING_LISTING_WRITER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/instrument.h"
#include "listing/block_writer.h"
#include "listing/listing_layout.h"
#include "listing/listing_style.h"
#include "listing/listing_text.h"
#include "score/score_code.h"

namespace cmf2inc {

// What a listing holds: the song's name and instruments, and its translated
// score with the block that prints each voice.
struct ListingContent {
  std::string_view input_name;  // quoted in line 2, made printable
  std::span<const InstrumentRegisters> instruments;
  std::span<const uint8_t> score;                  // ends with EndOfScore
  std::array<uint8_t, kVoiceCount> voice_block{};  // see VoiceBlocks
  uint16_t ticks_per_second = 0;                   // for the clock symbol

  // The extensions (docs/writing-a-player.md), each only where its option
  // asks for it; without them the listing is the default's.
  // --rhythm: the drums' table after the instruments, and the score's drum
  // hits in a tenth column of block 0's rows.
  std::optional<RhythmTable> rhythm{};
  // A loop point: PREFIXLoopStep, and in each block a label at its first
  // code at this step, which its offsets row names as its restart. The
  // step lies before the score's end.
  std::optional<int32_t> loop_step{};
  // --voices: PREFIXVoices, the voices the score plays on (bit v, voice v).
  std::optional<uint16_t> voices{};
};

// The listing's data as an assembler lays it out from origin 0: the
// instruments, the four blocks, then the offsets table.
struct ListingFigures {
  size_t instrument_bytes = 0;
  size_t rhythm_bytes = 0;  // the drums' table of a --rhythm listing
  std::array<BlockFigures, kBlockCount> blocks{};
  static constexpr size_t kOffsetsTableBytes =
      kBlockCount * kOffsetsRowWords * 2;

  size_t BlockStart(int block) const;  // where CMF_DataN lies
  size_t OffsetsTableStart() const;
  size_t DataEnd() const { return OffsetsTableStart() + kOffsetsTableBytes; }

  // The segment a 16-bit program keeps the data in: an offset from here on
  // does not fit 16 bits.
  static constexpr size_t kSegmentBytes = 65536;
  bool FitsOneSegment() const { return DataEnd() <= kSegmentBytes; }
};

// One of the listing's constants, which stand before the instrument table.
struct ListingConstant {
  std::string_view name;
  int64_t value = 0;
};

// The listing's constants in their order: the instrument count, then each
// one that the style or the content asks for (--clock's, a loop point's,
// --voices'). A C listing's declarations define the same. The names view
// `style`.
std::vector<ListingConstant> ListingConstants(const ListingContent& content,
                                              const ListingStyle& style);

// Writes the whole listing: the header, the instruments, the four data
// blocks and the offsets table, with C's frame around them in C. Every line
// ends with CR LF.
ListingFigures WriteListing(const ListingContent& content,
                            const ListingStyle& style, ListingText& listing);

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_LISTING_WRITER_H_
