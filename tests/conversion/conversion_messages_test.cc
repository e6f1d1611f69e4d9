// The words of a run: here the one line of -v, what a listing plays of its
// song's notes. The warnings and stop reasons are tested with the
// conversions that give them (conversion_test.cc).
#include "conversion/conversion_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cmf2inc {
namespace {

NotesPlayed Counted(std::vector<std::pair<NoteFate, int64_t>> counts,
                    bool fitted = false, int64_t without_instrument = 0) {
  NotesPlayed notes;
  notes.fitted = fitted;
  notes.without_instrument = without_instrument;
  for (const auto& [fate, count] : counts) notes.fates[fate] = count;
  return notes;
}

TEST(PlayedSummaryTest, TellsTheNotesPlayedOfAllAndTheOthersByReason) {
  using F = NoteFate;
  struct Case {
    NotesPlayed notes;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {Counted({{F::kPlayed, 44}}),
            "the listing plays 44 of 44 notes (100 %)"},
           {Counted({}), "the listing plays 0 of 0 notes"},
           {Counted({{F::kLeftOutProgram, 1}}),
            "the listing plays 0 of 1 note (0 %); 1 left out: 1 on a program "
            "of 15 or more"},
           // The part is rounded down: 99.9 % is not all.
           {Counted({{F::kPlayed, 999}, {F::kInNoBlock, 1}}),
            "the listing plays 999 of 1000 notes (99 %); 1 left out: 1 in no "
            "data block"},
           // Cut short notes are played; the reasons come most first, ties
           // in the order of the fates.
           {Counted({{F::kPlayed, 600},
                     {F::kCutShort, 39},
                     {F::kReplacedInItsStep, 12},
                     {F::kLeftOutNoRecord, 100},
                     {F::kLeftOutNote, 12}}),
            "the listing plays 639 of 763 notes (83 %); 124 left out: 100 on a "
            "program without a record in the song, 12 with a note number of "
            "128 or more, 12 replaced by a later note of the same voice and "
            "step; 39 of those played cut short by a take-over"},
           {Counted({{F::kPlayed, 5},
                     {F::kLeftOutProgram, 2},
                     {F::kLeftOutDrum, 1},
                     {F::kLeftOutCut, 3}},
                    true, 4),
            "the listing plays 5 of 15 notes (33 %); 10 left out: 4 without "
            "an instrument in the bank, 3 after the song's cut, 2 on a "
            "program past the 15 with the most notes, 1 drum note of rhythm "
            "mode"},
           {Counted({{F::kPlayed, 1}, {F::kLeftOutDrum, 2}}, true),
            "the listing plays 1 of 3 notes (33 %); 2 left out: 2 drum notes "
            "of rhythm mode"},
       }) {
    EXPECT_EQ(PlayedSummary(c.notes), c.line);
  }
}

}  // namespace
}  // namespace cmf2inc
