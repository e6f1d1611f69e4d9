#ifndef CMF2INC_TESTS_SUPPORT_PLAYER_SONGS_H_
#define CMF2INC_TESTS_SUPPORT_PLAYER_SONGS_H_

// The songs every player of the project is held to the reference player
// on: songs the converter makes listings of, and listings made by hand with
// what the converter does not write but a player reads.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "cmf/note_volume.h"
#include "common/instrument.h"
#include "conversion/conversion.h"
#include "listing/listing_reader.h"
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
  // The extensions: --rhythm, --loop=step:N, --voices.
  bool rhythm = false;
  std::optional<int64_t> loop_step = std::nullopt;
  std::optional<uint16_t> voices = std::nullopt;

  ConversionOptions options() const;
};

// The demo, with and without its releases; loads and take-overs on all
// nine voices; waits over 4,096 steps; an empty score; blocks without
// voices; a fitted listing, with and without releases; a fitted listing
// as --fit makes it, with releases and volumes, of a song whose velocities
// vary and whose channels play programs it has no records for; and the
// listings of ConvertedExtensionCases.
std::vector<ConvertedCase> ConvertedPlayerCases();

// Listings with the extensions: a rhythm-mode song with --rhythm, with a
// loop point and with --voices=1-5 too; the demo with a loop point, and on
// the voices 1 to 8; loads and take-overs on eight voices with a loop
// point.
std::vector<ConvertedCase> ConvertedExtensionCases();

// A song in the chip's rhythm mode (controller 67h): melodic notes on
// three channels, and the five drums on channels 11 to 15 (12 to 16 in
// messages), one at a time, in pairs and all at once, the hi-hat's voice
// taken from the snare and back.
Bytes RhythmModeSong();

// examples/demo.cmf.
Bytes DemoSongBytes();

// A listing made by hand: its instruments, the bytes of its four blocks,
// which are in use (the first word of their offsets rows), and what the
// listing's extensions add: where each block restarts (an index into its
// bytes, the third word of its row), a loop point, the voices played and
// the drums' table.
struct HandMadeSong {
  std::vector<InstrumentRegisters> instruments;
  std::array<Bytes, kBlockCount> blocks;
  std::array<bool, kBlockCount> in_use = {true, true, true, true};
  std::array<size_t, kBlockCount> restart{};
  std::optional<int32_t> loop_step;
  uint16_t voices = kAllVoicesMask;
  std::optional<RhythmTable> rhythm;

  // As the reference player takes it: a block not in use is empty.
  PlayerInput Input() const;
  // PREFIXRhythm's bytes: the five records, then the five notes.
  Bytes RhythmBytes() const;
};

// A listing read back, as a hand-made song of the same bytes.
HandMadeSong SongOfListing(const ParsedListing& listing);
// The listing of `c` in `style`, read back: the conversion must complete,
// and the listing have the extensions asked for.
HandMadeSong ConvertedSong(const ConvertedCase& c, const ListingStyle& style);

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

// Drums in rhythm mode with melodic notes on voices 0 and 1: hits of one
// drum, of pairs that share a voice, of all five, two in one step, one in
// block 1, and the codes around the hits that stay unassigned (A0h, C0h
// to CFh). With `shared_pitches` the snare and the hi-hat have one note,
// and so have the tom and the cymbal.
HandMadeSong RhythmSong(bool shared_pitches = false);
// A loop point at step 2: blocks 0 and 1 restart inside, block 3 at its
// end code, block 2 is not in use; a note after the loop loads a program
// and carries a volume.
HandMadeSong LoopSong();
// Notes on voices 1 to 3 only, in a listing of the voices 1 to 8.
HandMadeSong VoicesSong();
// All three: drums, a loop point inside block 0 between hits, and the
// voices 0 to 5 (the drums' 6 to 8 left out, as --voices must with
// --rhythm).
HandMadeSong RhythmLoopSong();
// A loop point at the blocks' end codes: a repeat finds nothing to play.
HandMadeSong EmptyLoopSong();

// The hand-made songs with extensions, for the players' tests.
struct ExtendedCase {
  const char* what;
  HandMadeSong song;
};
std::vector<ExtendedCase> ExtendedPlayerCases();

// The step call in which a player that repeats `input` `loops` times (at
// least 1) makes its last restart: a player whose repeat is on plays as
// the reference player with `loops` when it turns it off after this call.
int64_t LastRestartCall(const PlayerInput& input, int64_t loops);

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_PLAYER_SONGS_H_
