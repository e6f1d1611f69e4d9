#ifndef CMF2INC_REPORT_NOTE_LOSS_H_
#define CMF2INC_REPORT_NOTE_LOSS_H_

// What the listing loses of a note of the song, one reason per note: the
// report marks and counts the notes by it.

#include <array>
#include <string_view>

#include "cmf/song_notes.h"

namespace cmf2inc {

enum class NoteLoss {
  kNone,            // played whole
  kLeftOutProgram,  // its channel's program is 15 or more
  kLeftOutNote,     // its note is 128 or more
  kInNoBlock,       // its voice ends on program 4 or more
  kReplaced,        // a later note of its voice in the same step
  // Only in a fitted listing:
  kLeftOutNoRecord,  // the song holds no record for its program
  kLeftOutDrum,      // a drum of rhythm mode
  kLeftOutCut,       // the song was cut before it
  kCutShort,         // played, but a take-over of its voice cut it
};

inline constexpr std::array<NoteLoss, 8> kNoteLosses = {
    NoteLoss::kLeftOutProgram,  NoteLoss::kLeftOutNote,
    NoteLoss::kInNoBlock,       NoteLoss::kReplaced,
    NoteLoss::kLeftOutNoRecord, NoteLoss::kLeftOutDrum,
    NoteLoss::kLeftOutCut,      NoteLoss::kCutShort};
// NoteLoss values, kNone included.
inline constexpr size_t kNoteLossCount = kNoteLosses.size() + 1;

inline NoteLoss LossOf(const SongNote& note) {
  switch (note.fate) {
    case SongNote::kPlayed:
      return note.cut_tick >= 0 ? NoteLoss::kCutShort : NoteLoss::kNone;
    case SongNote::kLeftOutProgram: return NoteLoss::kLeftOutProgram;
    case SongNote::kLeftOutNote: return NoteLoss::kLeftOutNote;
    case SongNote::kInNoBlock: return NoteLoss::kInNoBlock;
    case SongNote::kReplacedInItsStep: return NoteLoss::kReplaced;
    case SongNote::kLeftOutNoRecord: return NoteLoss::kLeftOutNoRecord;
    case SongNote::kLeftOutDrum: return NoteLoss::kLeftOutDrum;
    case SongNote::kLeftOutCut: return NoteLoss::kLeftOutCut;
  }
  return NoteLoss::kNone;
}

// The name the page gives the reason, in its marks and its data.
inline std::string_view LossName(NoteLoss loss) {
  switch (loss) {
    case NoteLoss::kNone: return "none";
    case NoteLoss::kLeftOutProgram: return "left-out-program";
    case NoteLoss::kLeftOutNote: return "left-out-note";
    case NoteLoss::kInNoBlock: return "in-no-block";
    case NoteLoss::kReplaced: return "replaced-in-its-step";
    case NoteLoss::kLeftOutNoRecord: return "left-out-no-record";
    case NoteLoss::kLeftOutDrum: return "left-out-drum";
    case NoteLoss::kLeftOutCut: return "left-out-cut";
    case NoteLoss::kCutShort: return "cut-short";
  }
  return "none";
}

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_NOTE_LOSS_H_
