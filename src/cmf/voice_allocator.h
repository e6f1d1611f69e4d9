#ifndef CMF2INC_CMF_VOICE_ALLOCATOR_H_
#define CMF2INC_CMF_VOICE_ALLOCATOR_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>

#include "cmf/note_fate.h"
#include "score/score_buffer.h"
#include "score/score_code.h"

namespace cmf2inc {

// What became of one note on.
struct NoteOnOutcome {
  // kPlayed: on `voice`. The allocator leaves out kLeftOutProgram and
  // kLeftOutNote, the translator of a fitted listing kLeftOutNoRecord,
  // kLeftOutDrum and kLeftOutCut.
  NoteFate fate = NoteFate::kPlayed;
  uint8_t program = 0;  // the channel's program
  // The listing's program that plays it, which names its record: the
  // channel's program, or when fitted, the score's number for it.
  uint8_t listing_program = 0;
  int voice = -1;
  bool took_over = false;  // the voice was sounding: its note is cut
  int drum = -1;  // kPlayed as a hit of this drum (--rhythm), on no voice
};

// Places the song's notes, which come on 16 channels, on the score's nine
// voices, and writes them as VoiceEvent and VoiceRelease codes. Pass 1 calls
// NoteOn or NoteOff for most events of a song, so they are inline, with the
// choice of voice they make.
class VoiceAllocator {
 public:
  // A sounding voice is "free since" this tick, which no event reaches.
  static constexpr int32_t kBusyTime = kLastScoreTick + 1;
  static constexpr uint8_t kNoNote = 255;
  static constexpr uint16_t kAllVoices = (1u << kVoiceCount) - 1;

  explicit VoiceAllocator(ScoreBuffer& score) : score_(score) { Reset(); }

  // How a note chooses its voice. kFirstFree: a free voice, else voice 0.
  // kSpreadNotes: a free voice that starts no other note in the step, else
  // any free voice, else the voice whose note began earliest; so fewer notes
  // are cut or replaced in their step.
  enum class Choice { kFirstFree, kSpreadNotes };
  // `voices` (bit v for voice v, not none) are the ones the notes may take;
  // the others are left to the program that plays the listing (--voices,
  // the drums of rhythm mode). kFirstFree then takes over the lowest of
  // them.
  // Programs from `records` on have no record in the listing: a note on one
  // loads nothing, and its voice sounds the record it last loaded.
  void Reset(Choice choice = Choice::kFirstFree, uint16_t voices = kAllVoices,
             int records = kLoadablePrograms);
  // From here on, each voice's next note loads its program and sets its
  // volume, whatever the voice held: so a player that restarts the song at
  // this point (its loop point) sounds it as the first time.
  void LoadAgainFromHere();
  // `step` is the score's step at `time`; only kSpreadNotes reads it. The
  // voice event carries `volume` where the voice plays at another volume
  // (and always with its first note and the first after a load).
  [[gnu::always_inline]] NoteOnOutcome NoteOn(int channel, uint8_t note,
                                              int32_t time, int32_t step = 0,
                                              uint8_t volume = kNoteVolume);
  // Counts a note that the translator leaves out (kLeftOutNoRecord,
  // kLeftOutDrum, or a drum's kLeftOutNote); the outcome names `program`.
  NoteOnOutcome LeaveOut(int channel, uint8_t program, NoteFate why);
  // Returns the voice released, or -1 when the note sounds on none.
  [[gnu::always_inline]] int NoteOff(int channel, uint8_t note, int32_t time);
  void SetChannelProgram(int channel, uint8_t program) {
    channel_program_[channel] = program;
  }

  const std::array<uint8_t, kVoiceCount>& voice_program() const {
    return voice_program_;
  }
  const std::array<int, kVoiceCount>& notes_started() const {
    return notes_started_;
  }
  // By channel, the notes left out, by why.
  const std::array<NotesByFate, kChannelCount>& left_out() const {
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
  // The program whose record a note of `program` loads into `voice`:
  // `program`, but for the voice's first note after the loop point on a
  // program without a record, which would load nothing and leave a restart
  // sounding whatever the song's end left in the voice; it loads again the
  // record the voice sounds, so the first pass sounds as before.
  uint8_t RecordToLoad(int voice, uint8_t program) const {
    if (held_program_[voice] != kLoadAgain || program < records_ ||
        voice_record_[voice] == kNoRecord) {
      return program;
    }
    return voice_record_[voice];
  }
  void LoadProgram(int voice, uint8_t program);

  ScoreBuffer& score_;
  Choice choice_ = Choice::kFirstFree;
  // The voices notes may take; the others count as sounding for ever, so
  // that the choice of a free voice never looks at them.
  unsigned allowed_ = kAllVoices;
  int first_allowed_ = 0;  // kFirstFree's take-over
  std::array<uint8_t, kChannelCount> channel_program_;
  std::array<uint8_t, kVoiceCount> voice_program_;
  // What a note compares its program with: the voice's program, or
  // kLoadAgain from the loop point until the voice's next note loads it.
  static constexpr uint8_t kLoadAgain = 255;
  std::array<uint8_t, kVoiceCount> held_program_;
  // The programs from records_ on have no record; voice_record_ is the
  // program of the record each voice last loaded, kNoRecord for none.
  int records_ = kLoadablePrograms;
  static constexpr uint8_t kNoRecord = 255;
  std::array<uint8_t, kVoiceCount> voice_record_;
  // The volume the voice's last VoiceEvent gave it; kNoVolume from start
  // and from each program load, so that its next one carries the volume.
  // (A volume byte is never 0: VolumeByteFor sets bit 1 of every one.)
  static constexpr uint8_t kNoVolume = 0;
  std::array<uint8_t, kVoiceCount> voice_volume_;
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
  std::array<NotesByFate, kChannelCount> left_out_;
};

inline unsigned VoiceAllocator::FreeVoices(int32_t time) const {
  if (time >= latest_release_) return kAllVoices & ~sounding_;
  unsigned free = 0;
  for (int v = 0; v < kVoiceCount; ++v) {
    if (voice_free_since_[v] <= time) free |= 1u << v;
  }
  return free;
}

inline int VoiceAllocator::EarliestReleased(unsigned voices) const {
  assert(voices != 0 && voices <= kAllVoices);
  int earliest = std::countr_zero(voices);
  for (unsigned rest = voices & (voices - 1); rest != 0; rest &= rest - 1) {
    const int v = std::countr_zero(rest);
    if (voice_free_since_[v] < voice_free_since_[earliest]) earliest = v;
  }
  return earliest;
}

inline int VoiceAllocator::ChooseFreeVoice(unsigned candidates,
                                           uint8_t program) const {
  assert(program < kLoadablePrograms);
  const unsigned same_program = candidates & program_voices_[program];
  return EarliestReleased(same_program != 0 ? same_program : candidates);
}

// Prefers the free voice that already holds the program and was released
// earliest; else the free voice released earliest; else voice 0 (the lowest
// allowed), taken over.
inline int VoiceAllocator::ChooseVoice(uint8_t program, int32_t time) const {
  const unsigned free = FreeVoices(time);
  return free != 0 ? ChooseFreeVoice(free, program) : first_allowed_;
}

inline NoteOnOutcome VoiceAllocator::NoteOn(int channel, uint8_t note,
                                            int32_t time, int32_t step,
                                            uint8_t volume) {
  NoteOnOutcome outcome;
  const uint8_t program = channel_program_[channel];
  outcome.program = program;
  outcome.listing_program = program;
  if (program >= kLoadablePrograms) {
    outcome.fate = NoteFate::kLeftOutProgram;
    ++left_out_[channel][outcome.fate];
    return outcome;
  }
  if (note >= kNoteCount) {
    outcome.fate = NoteFate::kLeftOutNote;
    ++left_out_[channel][outcome.fate];
    return outcome;
  }

  assert(time < kBusyTime);
  const int voice = choice_ == Choice::kSpreadNotes
                        ? SpreadVoice(program, time, step)
                        : ChooseVoice(program, time);
  outcome.voice = voice;
  outcome.took_over = voice_free_since_[voice] > time;
  voice_free_since_[voice] = kBusyTime;
  sounding_ |= 1u << voice;
  voice_note_time_[voice] = time;
  voice_note_step_[voice] = step;
  uint8_t selector = kKeepProgram;
  if (held_program_[voice] != program) {
    selector = LoadSelector(RecordToLoad(voice, program));
    voice_volume_[voice] = kNoVolume;
    LoadProgram(voice, program);
  }
  // The take-over cut whatever note any channel had on this voice.
  voice_channel_note_[voice].fill(kNoNote);
  voice_channel_note_[voice][channel] = note;
  channel_voices_[channel] |= static_cast<uint16_t>(1u << voice);

  assert(volume != kNoVolume);
  score_.Append(EncodeVoiceEvent(voice, selector, note,
                                 voice_volume_[voice] != volume, volume));
  voice_volume_[voice] = volume;
  ++notes_started_[voice];
  return outcome;
}

inline int VoiceAllocator::NoteOff(int channel, uint8_t note, int32_t time) {
  if (note >= kNoteCount) return -1;  // no such note is ever started
  // The lowest voice whose cell holds the note; a voice whose cell a
  // take-over cleared leaves the channel's mask on the way.
  uint16_t& voices = channel_voices_[channel];
  for (unsigned rest = voices; rest != 0; rest &= rest - 1) {
    const int v = std::countr_zero(rest);
    uint8_t& cell = voice_channel_note_[v][channel];
    if (cell == kNoNote) {
      voices &= static_cast<uint16_t>(~(1u << v));
    } else if (cell == note) {
      cell = kNoNote;
      voices &= static_cast<uint16_t>(~(1u << v));
      score_.Append(EncodeVoiceRelease(v));
      voice_free_since_[v] = time;
      sounding_ &= ~(1u << v);
      latest_release_ = std::max(latest_release_, time);
      return v;
    }
  }
  return -1;
}

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_VOICE_ALLOCATOR_H_
