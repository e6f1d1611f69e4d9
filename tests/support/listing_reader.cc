/*
 * Defines ListingProblems, which ignores its text and returns an empty list.
 */
#include "support/listing_reader.h"

namespace cmf2inc::testing {

std::vector<std::string> ListingProblems(std::string_view) { return {}; }

}  // namespace cmf2inc::testing
