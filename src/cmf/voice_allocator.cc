#include "cmf/voice_allocator.h"

#include <cassert>

namespace cmf2inc {

void VoiceAllocator::Reset(Choice choice) {
  choice_ = choice;
  for (int c = 0; c < kChannelCount; ++c) {
    channel_program_[c] = static_cast<uint8_t>(c);
    left_out_[c] = LeftOutNotes{};
  }
  for (int v = 0; v < kVoiceCount; ++v) {
    voice_program_[v] = static_cast<uint8_t>(v);
    voice_channel_note_[v].fill(kNoNote);
  }
  volume_current_.fill(false);
  voice_free_since_.fill(0);
  voice_note_time_.fill(0);
  voice_note_step_.fill(-1);
  notes_started_.fill(0);
}

// Prefers the free voice that already holds the program and was released
// earliest; else the free voice released earliest; else voice 0, taken over.
int VoiceAllocator::ChooseVoice(uint8_t program, int32_t time) const {
  int chosen = 0;
  int32_t limit = time + 1;
  for (int v = 0; v < kVoiceCount; ++v) {
    if (voice_free_since_[v] <= time && voice_program_[v] == program) {
      limit = time + 1;
      for (int w = v; w < kVoiceCount; ++w) {
        if (voice_program_[w] == program && voice_free_since_[w] < limit) {
          chosen = w;
          limit = voice_free_since_[w];
        }
      }
      break;
    }
    if (voice_free_since_[v] < limit) {
      chosen = v;
      limit = voice_free_since_[v];
    }
  }
  return chosen;
}

int VoiceAllocator::ChooseFreeVoice(unsigned candidates,
                                    uint8_t program) const {
  int same_program = -1;
  int any = -1;
  for (int v = 0; v < kVoiceCount; ++v) {
    if (!(candidates & (1u << v))) continue;
    if (any < 0 || voice_free_since_[v] < voice_free_since_[any]) any = v;
    if (voice_program_[v] == program &&
        (same_program < 0 ||
         voice_free_since_[v] < voice_free_since_[same_program])) {
      same_program = v;
    }
  }
  return same_program >= 0 ? same_program : any;
}

// A voice that began a note in this step would print only its later note,
// so it is given another only when no other voice is free; a note that
// finds all nine sounding cuts the one that has sounded longest.
int VoiceAllocator::SpreadVoice(uint8_t program, int32_t time,
                                int32_t step) const {
  unsigned free = 0;
  unsigned free_in_step = 0;
  int oldest = 0;
  for (int v = 0; v < kVoiceCount; ++v) {
    if (voice_free_since_[v] <= time) {
      free |= 1u << v;
      if (voice_note_step_[v] != step) free_in_step |= 1u << v;
    }
    if (voice_note_time_[v] < voice_note_time_[oldest]) oldest = v;
  }
  if (free_in_step != 0) return ChooseFreeVoice(free_in_step, program);
  if (free != 0) return ChooseFreeVoice(free, program);
  return oldest;
}

NoteOnOutcome VoiceAllocator::NoteOn(int channel, uint8_t note, int32_t time,
                                     int32_t step) {
  NoteOnOutcome outcome;
  const uint8_t program = channel_program_[channel];
  outcome.program = program;
  if (program >= kLoadablePrograms) {
    ++left_out_[channel].unloadable_program;
    outcome.kind = NoteOnOutcome::kUnloadableProgram;
    return outcome;
  }
  if (note >= kNoteCount) {
    ++left_out_[channel].note_out_of_range;
    outcome.kind = NoteOnOutcome::kNoteOutOfRange;
    return outcome;
  }

  assert(time < kBusyTime);
  const int voice = choice_ == Choice::kSpreadNotes
                        ? SpreadVoice(program, time, step)
                        : ChooseVoice(program, time);
  outcome.voice = voice;
  outcome.took_over = voice_free_since_[voice] > time;
  voice_free_since_[voice] = kBusyTime;
  voice_note_time_[voice] = time;
  voice_note_step_[voice] = step;
  uint8_t selector = kKeepProgram;
  if (voice_program_[voice] != program) {
    selector = LoadSelector(program);
    volume_current_[voice] = false;
    voice_program_[voice] = program;
  }
  // The take-over cut whatever note any channel had on this voice.
  voice_channel_note_[voice].fill(kNoNote);
  voice_channel_note_[voice][channel] = note;

  score_.Append(EncodeVoiceEvent(voice, selector, note,
                                 !volume_current_[voice], kNoteVolume));
  volume_current_[voice] = true;
  ++notes_started_[voice];
  return outcome;
}

NoteOnOutcome VoiceAllocator::LeaveOut(int channel, uint8_t program,
                                       NoteOnOutcome::Kind why) {
  assert(why == NoteOnOutcome::kNoRecord || why == NoteOnOutcome::kDrum);
  ++(why == NoteOnOutcome::kNoRecord ? left_out_[channel].no_record
                                     : left_out_[channel].drums);
  NoteOnOutcome outcome;
  outcome.kind = why;
  outcome.program = program;
  return outcome;
}

int VoiceAllocator::NoteOff(int channel, uint8_t note, int32_t time) {
  if (note >= kNoteCount) return -1;  // no such note is ever started
  for (int v = 0; v < kVoiceCount; ++v) {
    uint8_t& cell = voice_channel_note_[v][channel];
    if (cell == note) {
      cell = kNoNote;
      score_.Append(EncodeVoiceRelease(v));
      voice_free_since_[v] = time;
      return v;
    }
  }
  return -1;
}

}  // namespace cmf2inc
