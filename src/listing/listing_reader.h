#ifndef CMF2INC_LISTING_LISTING_READER_H_
#define CMF2INC_LISTING_LISTING_READER_H_

// Reads a listing back the way an assembler and a player would take it, and
// checks everything the player relies on: the frame, valid score code in
// every block, the grid, the columns and the line ends. The tests and the
// fuzzer check every listing they make with it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/instrument.h"
#include "listing/listing_style.h"
#include "score/reference_player.h"
#include "score/score_code.h"

namespace cmf2inc {

// One data block (CMF_Data0 to CMF_Data3) as its bytes read.
struct ListingBlock {
  std::vector<uint8_t> bytes;  // every byte of its DB rows, in order
  int64_t steps = 0;           // the sum of its waits
  std::array<int, kVoiceCount> voice_events{};  // VoiceEvents per voice
  std::array<int, kVoiceCount> releases{};      // kept VoiceReleases
  int hits = 0;  // drum hits, in block 0 of a --rhythm listing
};

struct ParsedListing {
  std::string input_name;  // as quoted in line 2
  std::vector<InstrumentRegisters> instruments;
  std::array<ListingBlock, kBlockCount> blocks;
  // The extensions, as PlayerInput holds them (score/reference_player.h),
  // read from the listing's own table, constants and labels.
  std::array<size_t, kBlockCount> restart{};
  std::optional<int32_t> loop_step;
  uint16_t voices = kAllVoicesMask;
  std::optional<RhythmTable> rhythm;
};

struct ListingReading {
  ParsedListing listing;
  // One line each; empty for a sound listing. Parsing stops at the first
  // fault in the fixed frame, so `listing` may then be incomplete.
  std::vector<std::string> problems;
};

ListingReading ReadListing(std::string_view text,
                           const ListingStyle& style = ListingStyle());

// The problems that ReadListing finds.
std::vector<std::string> ListingProblems(
    std::string_view listing, const ListingStyle& style = ListingStyle());

// Checks the blocks against the block of each voice (VoiceBlocks): a voice
// that started notes and has block 0 to 3 appears in that block, and no
// voice appears in any other block.
std::vector<std::string> VoiceBlockProblems(
    const ParsedListing& listing,
    const std::array<uint8_t, kVoiceCount>& voice_block,
    const std::array<int, kVoiceCount>& notes_started);

// Replays each block as a player would (voice v starts out holding program
// v, loads change it) and checks that every voice event of the block's
// voices sounds with the program that pass 1 gave its note in `score`, at
// every moment at which pass 1 started one.
std::vector<std::string> SoundingProgramProblems(
    const ParsedListing& listing, std::span<const uint8_t> score,
    const std::array<uint8_t, kVoiceCount>& voice_block);

// A note of the song that the listing plays: where it starts, and the
// record of its channel's program in the song.
struct PlacedNote {
  int voice = 0;
  int64_t step = 0;
  InstrumentRegisters record{};
};

// A drum note of the song that a --rhythm listing hits.
struct PlacedHit {
  int64_t step = 0;
  int drum = 0;  // Drum
};

// Checks that block 0's hits are those of `hits`: at each step, the drums
// of the notes of that step, and none where there is no note.
std::vector<std::string> DrumHitProblems(const ParsedListing& listing,
                                         std::span<const PlacedHit> hits);

// Replays the blocks as a player would and checks that each of `notes`
// starts at its step on its voice with a program whose record in the
// listing's instrument table is the note's own: whatever numbers the
// listing gives the song's programs, every note sounds with its instrument.
std::vector<std::string> SoundingRecordProblems(
    const ParsedListing& listing, std::span<const PlacedNote> notes);

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_LISTING_READER_H_
