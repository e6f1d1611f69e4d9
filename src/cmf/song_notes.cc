#include "cmf/song_notes.h"

#include <cassert>

namespace cmf2inc {

void SongNoteLog::Clear() {
  notes_.clear();
  for (std::vector<int>& open : open_) open.clear();
  latest_on_voice_.fill(kNone);
  sounding_on_voice_.fill(kNone);
  counts_ = SongEventCounts();
  end_tick_ = 0;
  end_step_ = 0;
  end_past_the_cut_ = -1;
  not_kept_ = NotesNotKept();
}

void SongNoteLog::NoteOn(int channel, uint8_t note, int64_t tick, int32_t step,
                         const NoteOnOutcome& outcome, uint8_t velocity) {
  ++counts_.note_ons;
  // Past the cut, which Finish has set as the end step. As steps only grow,
  // a note off finds the notes kept as it would among all of them.
  if (outcome.fate == NoteFate::kLeftOutCut &&
      step - int64_t{end_step_} > steps_after_a_cut_) {
    ++not_kept_.count;
    ++not_kept_.by_channel[channel];
    not_kept_.programs[channel].set(outcome.program);
    return;
  }
  const int index = static_cast<int>(notes_.size());
  SongNote& added = notes_.emplace_back();
  added.channel = channel;
  added.note = note;
  added.program = outcome.program;
  added.listing_program = outcome.listing_program;
  added.velocity = velocity;
  added.start_tick = tick;
  added.start_step = step;
  open_[channel * 256 + note].push_back(index);
  added.fate = outcome.fate;
  added.drum = outcome.drum;
  if (outcome.fate != NoteFate::kPlayed || outcome.drum >= 0) return;

  const int voice = outcome.voice;
  assert(voice >= 0 && voice < kVoiceCount);
  added.voice = voice;
  const int sounding = sounding_on_voice_[voice];
  if (outcome.took_over && sounding != kNone) {
    SongNote& cut = notes_[sounding];
    assert(cut.fate == NoteFate::kPlayed);  // the latest on its voice
    cut.fate = NoteFate::kCutShort;
    cut.cut_tick = tick;
    cut.cut_step = step;
  }
  // The block prints only the last event of a voice in one step.
  const int latest = latest_on_voice_[voice];
  if (latest != kNone && notes_[latest].start_step == step) {
    notes_[latest].fate = NoteFate::kReplacedInItsStep;
  }
  latest_on_voice_[voice] = index;
  sounding_on_voice_[voice] = index;
}

void SongNoteLog::NoteOff(int channel, uint8_t note, int64_t tick,
                          int released_voice) {
  ++counts_.note_offs;
  std::vector<int>& open = open_[channel * 256 + note];
  if (!open.empty()) {
    notes_[open.front()].end_tick = tick;
    open.erase(open.begin());
  }
  if (released_voice != kNone) sounding_on_voice_[released_voice] = kNone;
}

void SongNoteLog::Finish(const std::array<uint8_t, kVoiceCount>& voice_block,
                         int64_t end_tick, int32_t end_step,
                         int64_t controllers, int64_t channel_pressure,
                         int64_t meta_events) {
  for (SongNote& song_note : notes_) {
    if (song_note.voice >= 0 && voice_block[song_note.voice] >= kBlockCount) {
      song_note.fate = NoteFate::kInNoBlock;
    }
  }
  end_tick_ = end_tick;
  end_step_ = end_step;
  counts_.controllers = controllers;
  counts_.channel_pressure = channel_pressure;
  counts_.meta_events = meta_events;
}

NotesByFate SongNoteLog::fates() const {
  NotesByFate fates;
  for (const SongNote& note : notes_) ++fates[note.fate];
  fates[NoteFate::kLeftOutCut] += not_kept_.count;
  return fates;
}

}  // namespace cmf2inc
