#ifndef CMF2INC_CMF_NOTE_FATE_H_
#define CMF2INC_CMF_NOTE_FATE_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace cmf2inc {

// What became of one note of the song: the voice allocator gives it, the
// note log keeps it for each note, the conversion counts the notes left out
// by it, and the report marks the notes by it.
enum class NoteFate : uint8_t {
  kPlayed,             // whole, in the block of its voice
  kCutShort,           // played, but a take-over of its voice cut it
  kLeftOutProgram,     // its channel's program is 15 or more
  kLeftOutNote,        // its note is 128 or more
  kInNoBlock,          // its voice ends the song on program 4 or more
  kReplacedInItsStep,  // a later note of its voice in the same step
  // Left out only from a fitted listing:
  kLeftOutNoRecord,  // the song holds no record for its program
  kLeftOutDrum,      // a drum of rhythm mode
  kLeftOutCut,       // the song was cut before it
};
inline constexpr size_t kNoteFateCount =
    static_cast<size_t>(NoteFate::kLeftOutCut) + 1;

// Whether the listing plays the note, cut short or not.
inline bool IsPlayed(NoteFate fate) {
  return fate == NoteFate::kPlayed || fate == NoteFate::kCutShort;
}

// A count of notes for each fate.
class NotesByFate {
 public:
  int64_t& operator[](NoteFate fate) {
    return counts_[static_cast<size_t>(fate)];
  }
  int64_t operator[](NoteFate fate) const {
    return counts_[static_cast<size_t>(fate)];
  }

 private:
  std::array<int64_t, kNoteFateCount> counts_{};
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_NOTE_FATE_H_
