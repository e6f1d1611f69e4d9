/*
 * Does the allocator's work that is not inline: resetting its tables, choosing a voice when notes
 * are spread, and the bookkeeping of program loads and left-out notes. NoteOn in the header calls
 * SpreadVoice and LoadProgram. Reset also runs from the constructor and must leave the free-since
 * times and the sounding mask in agreement, since FreeVoices reads one or the other depending on
 * the time.
 */
#include "cmf/voice_allocator.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace cmf2inc {

void VoiceAllocator::Reset(Choice choice, uint16_t voices, int records) {
  assert(voices != 0 && voices <= kAllVoices);
  assert(records >= 0);
  choice_ = choice;
  records_ = records;
  allowed_ = voices;
  first_allowed_ = std::countr_zero(allowed_);
  for (int c = 0; c < kChannelCount; ++c) {
    channel_program_[c] = static_cast<uint8_t>(c);
    left_out_[c] = NotesByFate();
  }
  program_voices_.fill(0);
  for (int v = 0; v < kVoiceCount; ++v) {
    voice_program_[v] = static_cast<uint8_t>(v);
    held_program_[v] = static_cast<uint8_t>(v);
    voice_record_[v] = v < records ? static_cast<uint8_t>(v) : kNoRecord;
    program_voices_[v] = static_cast<uint16_t>(1u << v);
    voice_channel_note_[v].fill(kNoNote);
  }
  voice_volume_.fill(kNoVolume);
  voice_free_since_.fill(0);
  voice_note_time_.fill(0);
  voice_note_step_.fill(-1);
  notes_started_.fill(0);
  // Voices outside the mask are busy in both records: their bit here, and kBusyTime below for the
  // path of FreeVoices that compares times. With `voices` 0x1F8, notes take voices 3 to 8 and this
  // mask starts as 0x007.
  sounding_ = kAllVoices & ~allowed_;
  for (int v = 0; v < kVoiceCount; ++v) {
    if ((allowed_ & (1u << v)) == 0) voice_free_since_[v] = kBusyTime;
  }
  latest_release_ = 0;
  channel_voices_.fill(0);
}

// A voice that began a note in this step would print only its later note,
// so it is given another only when no other voice is free; a note that
// finds all nine sounding cuts the one that has sounded longest.
int VoiceAllocator::SpreadVoice(uint8_t program, int32_t time,
                                int32_t step) const {
  const unsigned free = FreeVoices(time);
  if (free == 0) {
    int oldest = first_allowed_;
    for (unsigned rest = allowed_ & (allowed_ - 1); rest != 0;
         rest &= rest - 1) {
      const int v = std::countr_zero(rest);
      // Strictly less, so the lowest voice wins among equal start times.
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

void VoiceAllocator::LoadAgainFromHere() {
  // voice_program_ and program_voices_ stay as they are, so a loop point changes no choice of
  // voice, only what is loaded again.
  held_program_.fill(kLoadAgain);
  voice_volume_.fill(kNoVolume);
}

void VoiceAllocator::LoadProgram(int voice, uint8_t program) {
  // The mask to leave comes from voice_program_, because held_program_ may be the marker
  // kLoadAgain, which is no program.
  program_voices_[voice_program_[voice]] &=
      static_cast<uint16_t>(~(1u << voice));
  program_voices_[program] |= static_cast<uint16_t>(1u << voice);
  voice_program_[voice] = program;
  held_program_[voice] = program;
  if (program < records_) voice_record_[voice] = program;
}

NoteOnOutcome VoiceAllocator::LeaveOut(int channel, uint8_t program,
                                       NoteFate why) {
  assert(why == NoteFate::kLeftOutNoRecord || why == NoteFate::kLeftOutDrum ||
         why == NoteFate::kLeftOutNote);
  ++left_out_[channel][why];
  NoteOnOutcome outcome;
  outcome.fate = why;
  outcome.program = program;
  return outcome;
}

}  // namespace cmf2inc
