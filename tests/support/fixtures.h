#ifndef CMF2INC_TESTS_SUPPORT_FIXTURES_H_
#define CMF2INC_TESTS_SUPPORT_FIXTURES_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cmf/song_notes.h"
#include "common/warning.h"
#include "conversion/conversion.h"
#include "listing/listing_style.h"
#include "listing/listing_writer.h"
#include "score/reference_player.h"

namespace cmf2inc {

// A warning in a test's message: its kinds, as --accept names them, and its
// text.
void PrintTo(const Warning& warning, std::ostream* out);

}  // namespace cmf2inc

namespace cmf2inc::testing {

// A conversion of in-memory bytes.
struct Converted {
  ConversionResult result;
  std::string listing;
  ListingFigures figures;
  std::vector<uint8_t> score;   // pass 1's
  std::vector<SongNote> notes;  // every note of the song and its fate
};
// Every completed listing is read back and checked as a player would read
// it, down to every played note sounding with its own instrument record;
// a run that stops must write no listing text.
Converted ConvertBytes(const std::vector<uint8_t>& song,
                       const std::string& name = "SONG.CMF",
                       const ListingStyle& style = ListingStyle(),
                       const ConversionOptions& options = {});
// The same with --fit.
Converted FitBytes(const std::vector<uint8_t>& song,
                   const ListingStyle& style = ListingStyle());

// The listing split at CR LF; fails the test if any line end is not CR LF
// or text follows the last one.
std::vector<std::string> ListingLines(const std::string& listing);

// The register writes, (register, value), of the reference player's stop
// after it has played `steps` steps of `input`, repeating it `loops` times.
std::vector<std::pair<int, int>> ReferenceStopWrites(const PlayerInput& input,
                                                     int64_t steps,
                                                     int64_t loops = 0);

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_FIXTURES_H_
