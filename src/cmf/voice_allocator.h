#ifndef CMF2INC_CMF_VOICE_ALLOCATOR_H_
#define CMF2INC_CMF_VOICE_ALLOCATOR_H_

#include <array>
#include <cstdint>

#include "cmf/conversion_result.h"
#include "score/score_buffer.h"
#include "score/score_code.h"

namespace cmf2inc {

// What became of one note on.
struct NoteOnOutcome {
  enum Kind {
    kPlaced,             // on `voice`
    kUnloadableProgram,  // left out: program 15 or more
    kNoteOutOfRange,     // left out: note byte 128 or more
    // Left out only when the listing is fitted:
    kNoRecord,  // the song holds no record for its program
    kDrum,      // a drum of rhythm mode
    kAfterCut,  // the song was cut before it
  };
  Kind kind = kPlaced;
  uint8_t program = 0;  // the channel's program
  int voice = -1;
  bool took_over = false;  // the voice was sounding: its note is cut
};

// Places the song's notes, which come on 16 channels, on the score's nine
// voices, and writes them as VoiceEvent and VoiceRelease codes.
class VoiceAllocator {
 public:
  // A sounding voice is "free since" this tick, which no event reaches.
  static constexpr int32_t kBusyTime = kLastScoreTick + 1;
  static constexpr uint8_t kNoNote = 255;

  explicit VoiceAllocator(ScoreBuffer& score) : score_(score) { Reset(); }

  // How a note chooses its voice. kSpecified: a free voice, else voice 0.
  // kSpreadNotes: a free voice that starts no other note in the step, else
  // any free voice, else the voice whose note began earliest; so fewer notes
  // are cut or replaced in their step.
  enum class Choice { kSpecified, kSpreadNotes };
  void Reset(Choice choice = Choice::kSpecified);
  // `step` is the score's step at `time`; only kSpreadNotes reads it.
  NoteOnOutcome NoteOn(int channel, uint8_t note, int32_t time,
                       int32_t step = 0);
  // Counts a note that the translator leaves out (kNoRecord or kDrum); the
  // outcome names `program`.
  NoteOnOutcome LeaveOut(int channel, uint8_t program, NoteOnOutcome::Kind why);
  // Returns the voice released, or -1 when the note sounds on none.
  int NoteOff(int channel, uint8_t note, int32_t time);
  void SetChannelProgram(int channel, uint8_t program) {
    channel_program_[channel] = program;
  }

  const std::array<uint8_t, kVoiceCount>& voice_program() const {
    return voice_program_;
  }
  const std::array<int, kVoiceCount>& notes_started() const {
    return notes_started_;
  }
  const std::array<LeftOutNotes, kChannelCount>& left_out() const {
    return left_out_;
  }

 private:
  // Of the voices in `candidates` (bit v for voice v), all free at `time`:
  // one that holds the program and was released earliest, else the one
  // released earliest; ties go to the lower voice. -1 if there are none.
  int ChooseFreeVoice(unsigned candidates, uint8_t program) const;
  int ChooseVoice(uint8_t program, int32_t time) const;
  int SpreadVoice(uint8_t program, int32_t time, int32_t step) const;
  // The voices free at `time` (bit v for voice v).
  unsigned FreeVoices(int32_t time) const;
  // Of `voices` (not none), the one released earliest; the lower on ties.
  int EarliestReleased(unsigned voices) const;
  void LoadProgram(int voice, uint8_t program);

  ScoreBuffer& score_;
  Choice choice_ = Choice::kSpecified;
  std::array<uint8_t, kChannelCount> channel_program_;
  std::array<uint8_t, kVoiceCount> voice_program_;
  // Whether the voice has played since start or since its last program
  // load; if not, its next VoiceEvent carries the volume.
  std::array<bool, kVoiceCount> volume_current_;
  std::array<int32_t, kVoiceCount> voice_free_since_;
  // The same as masks, so that a choice looks only at the voices that can
  // take the note: the voices that sound, those that hold each program, and
  // the latest release (voices released after a note's time are not free
  // for it, which only a caller that goes back in time sees).
  unsigned sounding_ = 0;
  std::array<uint16_t, kLoadablePrograms> program_voices_;
  int32_t latest_release_ = 0;
  // Bit v: the channel has started a note on voice v that may still be in
  // voice_channel_note_ (a take-over clears the cell, not the bit).
  std::array<uint16_t, kChannelCount> channel_voices_;
  // When and at which step the voice's latest note began (kSpreadNotes).
  std::array<int32_t, kVoiceCount> voice_note_time_;
  std::array<int32_t, kVoiceCount> voice_note_step_;
  // The note each channel last started on each voice, kNoNote for none;
  // kept by voice, so a take-over clears a voice's cells at once.
  std::array<std::array<uint8_t, kChannelCount>, kVoiceCount>
      voice_channel_note_;
  std::array<int, kVoiceCount> notes_started_;
  std::array<LeftOutNotes, kChannelCount> left_out_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_VOICE_ALLOCATOR_H_
