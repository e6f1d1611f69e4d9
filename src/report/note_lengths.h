#ifndef CMF2INC_REPORT_NOTE_LENGTHS_H_
#define CMF2INC_REPORT_NOTE_LENGTHS_H_

// How long each note of the song sounds as the listing plays it, made with
// and without --releases, against its length in the song: without releases
// a note of a sustaining instrument sounds on until its voice's next event.

#include <cstdint>
#include <span>
#include <vector>

#include "cmf/song_notes.h"
#include "report/played_notes.h"

namespace cmf2inc {

struct NoteLength {
  double song = 0;  // steps, from its note on to its note off (or the end)
  // Steps it sounds in the listing without and with releases kept; -1 for
  // a note the listing does not play.
  double plain = -1;
  double with_releases = -1;
};

// One for each of `notes`, in their order: a played note is the listing's
// note of its voice at its step.
std::vector<NoteLength> NoteLengthsOf(
    std::span<const SongNote> notes, int64_t song_end_tick,
    std::span<const PlayedNote> plain,
    std::span<const PlayedNote> with_releases);

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_NOTE_LENGTHS_H_
