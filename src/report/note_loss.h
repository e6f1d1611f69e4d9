#ifndef CMF2INC_REPORT_NOTE_LOSS_H_
#define CMF2INC_REPORT_NOTE_LOSS_H_

// What the listing loses of a note of the song: the report marks and counts
// the notes by their fate.

#include <array>
#include <string_view>

#include "cmf/note_fate.h"

namespace cmf2inc {

// The fates that lose something, in the order the report lists them.
inline constexpr std::array<NoteFate, kNoteFateCount - 1> kNoteLosses = {
    NoteFate::kLeftOutProgram,  NoteFate::kLeftOutNote,
    NoteFate::kInNoBlock,       NoteFate::kReplacedInItsStep,
    NoteFate::kLeftOutNoRecord, NoteFate::kLeftOutDrum,
    NoteFate::kLeftOutCut,      NoteFate::kCutShort};

// The name the page gives the fate, in its marks and its data.
inline std::string_view LossName(NoteFate fate) {
  switch (fate) {
    case NoteFate::kPlayed: return "none";
    case NoteFate::kLeftOutProgram: return "left-out-program";
    case NoteFate::kLeftOutNote: return "left-out-note";
    case NoteFate::kInNoBlock: return "in-no-block";
    case NoteFate::kReplacedInItsStep: return "replaced-in-its-step";
    case NoteFate::kLeftOutNoRecord: return "left-out-no-record";
    case NoteFate::kLeftOutDrum: return "left-out-drum";
    case NoteFate::kLeftOutCut: return "left-out-cut";
    case NoteFate::kCutShort: return "cut-short";
  }
  return "none";
}

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_NOTE_LOSS_H_
