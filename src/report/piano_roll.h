#ifndef CMF2INC_REPORT_PIANO_ROLL_H_
#define CMF2INC_REPORT_PIANO_ROLL_H_

// The report's piano roll, as HTML with inline SVG: time across in steps,
// note numbers up. The song's notes are outlines coloured by channel, the
// listing's notes filled bars coloured by block, and marks show what the
// listing loses of the song's notes, by reason. Bar lines stand every 32
// steps, as the listing's grid has an empty line; the page's script draws
// them and their numbers for the part in view only, so that the page grows
// with the song's notes, not with its steps. The script also zooms the roll
// and moves the cursor over it (element ids roll-scroll, roll-inner, roll,
// ruler, barlines, cursor).

#include <cstdint>
#include <span>
#include <string>

#include "cmf/song_notes.h"
#include "common/byte_sink.h"
#include "common/status.h"
#include "report/note_lengths.h"
#include "report/played_notes.h"

namespace cmf2inc {

inline constexpr int kStepsPerBar = 32;

struct PianoRollInput {
  std::span<const SongNote> notes;      // the song's
  std::span<const NoteLength> lengths;  // one for each note, or none
  int64_t song_end_tick = 0;            // where notes with no note off end
  std::span<const PlayedNote> played;   // the listing's
  int64_t steps = 0;                    // the listing's length
  // The roll's length in steps, the listing's at the least; 0 for the
  // listing's or the song's, whichever is longer.
  double span = 0;
  double pixels_per_step = 4;  // the first zoom
};

// Writes the roll to `page` a piece at a time. Fails as the first failed
// write.
Status WritePianoRollHtml(const PianoRollInput& input, ByteSink& page);

// The legend of its colours and marks.
std::string PianoRollLegendHtml();

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_PIANO_ROLL_H_
