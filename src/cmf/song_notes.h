#ifndef CMF2INC_CMF_SONG_NOTES_H_
#define CMF2INC_CMF_SONG_NOTES_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <limits>
#include <vector>

#include "cmf/note_fate.h"
#include "cmf/voice_allocator.h"
#include "score/score_code.h"

namespace cmf2inc {

// One note of the song and what the conversion made of it.
struct SongNote {
  int channel = 0;
  uint8_t note = 0;
  uint8_t program = 0;  // the channel's program at the note on
  // The listing's program that plays it, which names its record in the
  // listing (NoteOnOutcome).
  uint8_t listing_program = 0;
  uint8_t velocity = 0;  // of its note on; 0 where it is not known
  int64_t start_tick = 0;
  int32_t start_step = 0;  // where the score puts it: rounded to a step
  int64_t end_tick = -1;   // its note off; -1: it sounds to the song's end
  int voice = -1;          // -1 for the notes left out, and drums
  int drum = -1;           // played as a hit of this drum (--rhythm)
  NoteFate fate = NoteFate::kPlayed;
  // A take-over of its voice cut it here, before its note off; -1 if not.
  // The note is then kCutShort, unless a later fate took its place.
  int64_t cut_tick = -1;
  int32_t cut_step = 0;
};

// Where the note ends in the song: its note off, or the song's end.
inline int64_t EndTickOf(const SongNote& note, int64_t song_end_tick) {
  return note.end_tick >= 0 ? note.end_tick : song_end_tick;
}

// The events of the song by kind, the passed-over ones included.
struct SongEventCounts {
  int64_t note_ons = 0;
  int64_t note_offs = 0;  // velocity-0 note ons included
  int64_t program_changes = 0;
  int64_t controllers = 0;
  int64_t channel_pressure = 0;
  int64_t meta_events = 0;  // other than the end of the track
  // Passed over only by a fitted listing; the default stops at them.
  int64_t key_pressure = 0;
  int64_t pitch_bends = 0;
  int64_t system_exclusive = 0;
};

// The notes of a cut song that the log does not keep, by channel.
struct NotesNotKept {
  int64_t count = 0;
  std::array<int64_t, kChannelCount> by_channel{};
  std::array<std::bitset<256>, kChannelCount> programs{};  // of each channel
};

// Follows pass 1 and keeps every note of the song with its fate: the one
// read of the event stream that tells what happened to each note. Of a
// song that is cut, it keeps only the notes up to a little after the cut
// (KeepAfterACut) and counts the rest, which can be millions.
class SongNoteLog {
 public:
  // Keeps, of a cut song, the notes that start up to `steps` steps after
  // the cut; the rest are counted in not_kept(). Stays through Clear.
  void KeepAfterACut(int32_t steps) { steps_after_a_cut_ = steps; }
  void Clear();

  void NoteOn(int channel, uint8_t note, int64_t tick, int32_t step,
              const NoteOnOutcome& outcome, uint8_t velocity = 0);
  // `released_voice` is the voice the allocator released, or -1.
  void NoteOff(int channel, uint8_t note, int64_t tick, int released_voice);
  void ProgramChange() { ++counts_.program_changes; }
  // At the end of pass 1: notes on voices that no block prints (a
  // `voice_block` of kBlockCount or more, see VoiceBlocks) are in no block.
  void Finish(const std::array<uint8_t, kVoiceCount>& voice_block,
              int64_t end_tick, int32_t end_step, int64_t controllers,
              int64_t channel_pressure, int64_t meta_events);

  // A cut song, read on past the cut, ends at `tick`.
  void EndPastTheCut(int64_t tick) { end_past_the_cut_ = tick; }

  void PassOverMore(int key_pressure, int pitch_bends, int system_exclusive) {
    counts_.key_pressure = key_pressure;
    counts_.pitch_bends = pitch_bends;
    counts_.system_exclusive = system_exclusive;
  }

  const std::vector<SongNote>& notes() const { return notes_; }
  // How many of the song's notes met each fate, those not kept included.
  NotesByFate fates() const;
  const SongEventCounts& counts() const { return counts_; }
  // Where the score ends: the song's end, or the step it was cut at.
  int64_t end_tick() const { return end_tick_; }
  int32_t end_step() const { return end_step_; }
  // Of a cut song: where it ends past the cut, else -1; and the notes past
  // the cut that the log does not keep.
  int64_t end_past_the_cut() const { return end_past_the_cut_; }
  const NotesNotKept& not_kept() const { return not_kept_; }

 private:
  static constexpr int kNone = -1;

  std::vector<SongNote> notes_;
  // The notes of each channel and note number that wait for their note
  // off, oldest first.
  std::array<std::vector<int>, kChannelCount * 256> open_;
  std::array<int, kVoiceCount> latest_on_voice_{};  // last note placed there
  std::array<int, kVoiceCount> sounding_on_voice_{};
  SongEventCounts counts_;
  int64_t end_tick_ = 0;
  int32_t end_step_ = 0;
  int32_t steps_after_a_cut_ = std::numeric_limits<int32_t>::max();
  int64_t end_past_the_cut_ = -1;
  NotesNotKept not_kept_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_SONG_NOTES_H_
