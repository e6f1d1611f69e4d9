#ifndef CMF2INC_TESTS_SUPPORT_PLAYER_SONGS_H_
#define CMF2INC_TESTS_SUPPORT_PLAYER_SONGS_H_

// The songs every player of the project is held to the reference player
// on: songs the converter makes listings of, and listings made by hand with
// what the converter does not write but a player reads.

#include <array>
#include <cstdint>
#include <vector>

#include "cmf/note_volume.h"
#include "common/instrument.h"
#include "conversion/conversion.h"
#include "score/reference_player.h"
#include "score/score_code.h"

namespace cmf2inc::testing {

using Bytes = std::vector<uint8_t>;

// A song for the converter, and the listing options to convert it with.
struct ConvertedCase {
  const char* what;
  Bytes song;
  bool releases = false;  // made with --releases
  bool fit = false;       // made with --fit
  // With --fit: the velocities' volumes as a CMF song's (not --no-dynamics).
  VelocityCurve dynamics = VelocityCurve::kNone;

  ConversionOptions options() const {
    return {.fit = fit, .dynamics = dynamics};
  }
};

// The demo, with and without its releases; loads and take-overs on all
// nine voices; waits over 4,096 steps; an empty score; blocks without
// voices; a fitted listing, with and without releases; a fitted listing
// as --fit makes it, with releases and volumes, of a song whose velocities
// vary and whose channels play programs it has no records for.
std::vector<ConvertedCase> ConvertedPlayerCases();

// examples/demo.cmf.
Bytes DemoSongBytes();

// A listing made by hand: its instruments, the bytes of its four blocks,
// and which are in use (the first word of their offsets rows).
struct HandMadeSong {
  std::vector<InstrumentRegisters> instruments;
  std::array<Bytes, kBlockCount> blocks;
  std::array<bool, kBlockCount> in_use = {true, true, true, true};

  // As the reference player takes it: a block not in use is empty.
  PlayerInput Input() const;
};

// Every code: loads, programs past the instruments, volumes that clip,
// notes below 12 and above 107, releases of silent voices, passed-over
// codes, waits of every form, an F0h end, a block not in use.
HandMadeSong EveryCodeSong();
HandMadeSong NoInstrumentsSong();
HandMadeSong NoBlockInUseSong();
// Nine voices keyed on with an instrument that never dies away by itself:
// sustaining, release rate 0 and sustain level 0 on both operators; then a
// wait of 32 steps and the end.
HandMadeSong HeldNotesSong();

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_PLAYER_SONGS_H_
