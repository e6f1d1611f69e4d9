#include "cmf/voice_allocator.h"

#include <cassert>

namespace cmf2inc {

void VoiceAllocator::Reset() {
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

NoteOnOutcome VoiceAllocator::NoteOn(int channel, uint8_t note,
                                     int32_t time) {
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
  const int voice = ChooseVoice(program, time);
  outcome.voice = voice;
  outcome.took_over = voice_free_since_[voice] > time;
  voice_free_since_[voice] = kBusyTime;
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
