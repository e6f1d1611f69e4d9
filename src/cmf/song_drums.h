#ifndef CMF2INC_CMF_SONG_DRUMS_H_
#define CMF2INC_CMF_SONG_DRUMS_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "cmf/input_stream.h"
#include "score/reference_player.h"
#include "score/score_code.h"

namespace cmf2inc {

// In rhythm mode a CMF song plays the drums on channels 11 to 15 (12 to 16 as
// messages number them): the bass drum, the snare, the tom, the cymbal and the
// hi-hat, in the order of the Drum enum and of a --rhythm listing's table.
inline constexpr int kFirstDrumChannel = 11;
inline int DrumOfChannel(int channel) { return channel - kFirstDrumChannel; }

// "bass drum", "snare", "tom", "cymbal", "hi-hat".
std::string_view DrumName(int drum);

// What one drum channel plays in rhythm mode.
struct DrumChannelUse {
  static constexpr int kNoProgram = -1;

  // The channel's program at its first drum note, which gives the drum its
  // record; kNoProgram when it plays none.
  int first_program = kNoProgram;
  int64_t notes = 0;  // its drum notes of 0 to 127
  std::array<int64_t, kNoteCount> by_note{};

  // The note it plays most (ties: the lower), which the drum is hit at; 0
  // for a channel without notes.
  uint8_t MostUsedNote() const;
};

struct SongDrums {
  std::array<DrumChannelUse, kDrumCount> channels;
  int64_t notes = 0;  // of all five
};

// Reads the event stream from the input's position to its end (or to an
// event that stops the run) and gathers the drum notes of rhythm mode, the
// notes of channels 11 to 15 while controller 67h holds a value other than
// 0.
SongDrums ReadSongDrums(InputStream& input);

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_SONG_DRUMS_H_
