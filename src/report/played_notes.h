#ifndef CMF2INC_REPORT_PLAYED_NOTES_H_
#define CMF2INC_REPORT_PLAYED_NOTES_H_

// The notes a listing plays, read from its four data blocks as the
// reference player plays them: each voice event is a note, which sounds
// until its voice's next event, its release, the song's end (which keys
// every voice off), or until its envelope has died away by itself (see
// envelope_timing.h), whichever comes first.

#include <cstdint>
#include <vector>

#include "listing/listing_reader.h"
#include "score/score_code.h"

namespace cmf2inc {

struct PlayedNote {
  enum End {
    kNextEvent,  // its voice's next event keys it off
    kRelease,    // a release code of its voice
    kDiedAway,   // its envelope reached the bottom by itself
    kSongEnd,    // the end of the song keys every voice off
  };
  int block = 0;
  int voice = 0;
  uint8_t note = 0;  // 0 to 127
  int program = -1;  // the instrument in its voice; -1 for none loaded
  int64_t start_step = 0;
  double end_step = 0;  // a fraction of a step when it dies away
  End end = kNextEvent;
  // The volume byte it plays at: its own, or the last its voice had since
  // its program was loaded (kNoteVolume, the instrument's level, until one).
  uint8_t volume = kNoteVolume;
  // A drum hit of a --rhythm listing (block 0): the drum (Drum), hit at
  // its note, on no voice (-1), for the step.
  int drum = -1;
};

// The notes in the order they start (by block within a step, as played),
// a --rhythm listing's drum hits among them, one a drum. The envelopes'
// seconds become steps at `ticks_per_second`.
std::vector<PlayedNote> PlayedNotesOf(const ParsedListing& listing,
                                      int ticks_per_second);

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_PLAYED_NOTES_H_
