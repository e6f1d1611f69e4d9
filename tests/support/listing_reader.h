#ifndef CMF2INC_TESTS_SUPPORT_LISTING_READER_H_
#define CMF2INC_TESTS_SUPPORT_LISTING_READER_H_

#include <string>
#include <string_view>
#include <vector>

namespace cmf2inc::testing {

// Parses a complete listing back and checks it as a player would read it.
// Returns the problems found, one line each; empty for a sound listing.
std::vector<std::string> ListingProblems(std::string_view listing);

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_LISTING_READER_H_
