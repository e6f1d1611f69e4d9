#include "cmf/voice_allocator.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace cmf2inc {

namespace {

constexpr unsigned kAllVoices = (1u << kVoiceCount) - 1;

}  // namespace

void VoiceAllocator::Reset(Choice choice) {
  choice_ = choice;
  for (int c = 0; c < kChannelCount; ++c) {
    channel_program_[c] = static_cast<uint8_t>(c);
    left_out_[c] = LeftOutNotes{};
  }
  program_voices_.fill(0);
  for (int v = 0; v < kVoiceCount; ++v) {
    voice_program_[v] = static_cast<uint8_t>(v);
    program_voices_[v] = static_cast<uint16_t>(1u << v);
    voice_channel_note_[v].fill(kNoNote);
  }
  volume_current_.fill(false);
  voice_free_since_.fill(0);
  voice_note_time_.fill(0);
  voice_note_step_.fill(-1);
  notes_started_.fill(0);
  sounding_ = 0;
  latest_release_ = 0;
  channel_voices_.fill(0);
}

unsigned VoiceAllocator::FreeVoices(int32_t time) const {
  if (time >= latest_release_) return kAllVoices & ~sounding_;
  unsigned free = 0;
  for (int v = 0; v < kVoiceCount; ++v) {
    if (voice_free_since_[v] <= time) free |= 1u << v;
  }
  return free;
}

int VoiceAllocator::EarliestReleased(unsigned voices) const {
  assert(voices != 0 && voices <= kAllVoices);
  int earliest = std::countr_zero(voices);
  for (unsigned rest = voices & (voices - 1); rest != 0; rest &= rest - 1) {
    const int v = std::countr_zero(rest);
    if (voice_free_since_[v] < voice_free_since_[earliest]) earliest = v;
  }
  return earliest;
}

// Prefers the free voice that already holds the program and was released
// earliest; else the free voice released earliest; else voice 0, taken over.
int VoiceAllocator::ChooseVoice(uint8_t program, int32_t time) const {
  const unsigned free = FreeVoices(time);
  return free != 0 ? ChooseFreeVoice(free, program) : 0;
}

int VoiceAllocator::ChooseFreeVoice(unsigned candidates,
                                    uint8_t program) const {
  assert(program < kLoadablePrograms);
  const unsigned same_program = candidates & program_voices_[program];
  return EarliestReleased(same_program != 0 ? same_program : candidates);
}

// A voice that began a note in this step would print only its later note,
// so it is given another only when no other voice is free; a note that
// finds all nine sounding cuts the one that has sounded longest.
int VoiceAllocator::SpreadVoice(uint8_t program, int32_t time,
                                int32_t step) const {
  const unsigned free = FreeVoices(time);
  if (free == 0) {
    int oldest = 0;
    for (int v = 1; v < kVoiceCount; ++v) {
      if (voice_note_time_[v] < voice_note_time_[oldest]) oldest = v;
    }
    return oldest;
  }
  unsigned free_in_step = 0;
  for (unsigned rest = free; rest != 0; rest &= rest - 1) {
    const int v = std::countr_zero(rest);
    if (voice_note_step_[v] != step) free_in_step |= 1u << v;
  }
  return ChooseFreeVoice(free_in_step != 0 ? free_in_step : free, program);
}

void VoiceAllocator::LoadProgram(int voice, uint8_t program) {
  program_voices_[voice_program_[voice]] &= static_cast<uint16_t>(
      ~(1u << voice));
  program_voices_[program] |= static_cast<uint16_t>(1u << voice);
  voice_program_[voice] = program;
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
  sounding_ |= 1u << voice;
  voice_note_time_[voice] = time;
  voice_note_step_[voice] = step;
  uint8_t selector = kKeepProgram;
  if (voice_program_[voice] != program) {
    selector = LoadSelector(program);
    volume_current_[voice] = false;
    LoadProgram(voice, program);
  }
  // The take-over cut whatever note any channel had on this voice.
  voice_channel_note_[voice].fill(kNoNote);
  voice_channel_note_[voice][channel] = note;
  channel_voices_[channel] |= static_cast<uint16_t>(1u << voice);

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
