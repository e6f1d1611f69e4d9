#ifndef CMF2INC_TESTS_SUPPORT_LISTING_READER_H_
#define CMF2INC_TESTS_SUPPORT_LISTING_READER_H_

// Reads a listing back the way a player that assembles it would, and checks
// everything the player relies on. Plain C++ with no test framework, so the
// fuzzer can use it too.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cmf2inc::testing {

inline constexpr int kListingBlocks = 4;
inline constexpr int kListingVoices = 9;

// One data block (CMF_Data0 to CMF_Data3) as its bytes read.
struct ListingBlock {
  std::vector<uint8_t> bytes;  // every byte of its DB rows, in order
  int64_t steps = 0;           // the sum of its waits
  std::array<int, kListingVoices> voice_events{};  // VoiceEvents per voice
};

struct ParsedListing {
  std::string input_name;  // as quoted in line 2
  std::vector<std::array<uint8_t, 11>> instruments;
  std::array<ListingBlock, kListingBlocks> blocks;
};

struct ListingReading {
  ParsedListing listing;
  // One line each; empty for a sound listing. Parsing stops at the first
  // fault in the fixed frame, so `listing` may then be incomplete.
  std::vector<std::string> problems;
};

ListingReading ReadListing(std::string_view text);

// The problems that ReadListing finds.
std::vector<std::string> ListingProblems(std::string_view listing);

// Checks the blocks against the voices' final programs: a voice that started
// notes and ends with program 0 to 3 appears in that block, and no voice
// appears in any other block.
std::vector<std::string> VoiceBlockProblems(
    const ParsedListing& listing,
    const std::array<uint8_t, kListingVoices>& voice_program,
    const std::array<int, kListingVoices>& notes_started);

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_LISTING_READER_H_
