#ifndef CMF2INC_LISTING_LISTING_PLAYER_INPUT_H_
#define CMF2INC_LISTING_LISTING_PLAYER_INPUT_H_

#include "listing/listing_reader.h"
#include "score/reference_player.h"

namespace cmf2inc {

// A listing read back, as the reference player reads it: the instruments
// and the blocks' bytes, viewed in `listing`, which must outlive the views.
// Every block of a listing is in use (its offsets line starts with 1).
inline PlayerInput PlayerInputOf(const ParsedListing& listing) {
  PlayerInput input;
  input.instruments = listing.instruments;
  for (int b = 0; b < kBlockCount; ++b) {
    input.blocks[b] = listing.blocks[b].bytes;
  }
  input.restart = listing.restart;
  input.loop_step = listing.loop_step;
  input.voices = listing.voices;
  input.rhythm = listing.rhythm;
  return input;
}

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_LISTING_PLAYER_INPUT_H_
