#include "midi/midi_timing.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace cmf2inc {

MergedTracks::MergedTracks(const MidiFile& file) {
  readers_.reserve(2 * file.tracks.size());
  for (size_t i = 0; i < file.tracks.size(); ++i) {
    for (bool note_offs : {true, false}) {
      readers_.push_back(
          {MidiTrackReader(file.bytes, file.tracks[i], static_cast<int>(i)),
           note_offs, MidiEvent()});
      if (Advance(readers_.back())) {
        heap_.push_back(static_cast<int>(readers_.size() - 1));
      }
    }
  }
  const auto later = [this](int a, int b) { return Later(a, b); };
  std::make_heap(heap_.begin(), heap_.end(), later);
}

bool MergedTracks::Advance(Reader& reader) {
  Status status;
  while (reader.track.Next(reader.event, status)) {
    if ((reader.event.kind == MidiEvent::kNoteOff) == reader.note_offs) {
      return true;
    }
  }
  assert(status.ok() && "ReadMidiFile checked every track");
  return false;
}

bool MergedTracks::Later(int a, int b) const {
  const Reader& x = readers_[a];
  const Reader& y = readers_[b];
  if (x.event.tick != y.event.tick) return x.event.tick > y.event.tick;
  if (x.note_offs != y.note_offs) return y.note_offs;
  return x.event.track > y.event.track;
}

bool MergedTracks::Next(MidiEvent& event) {
  if (heap_.empty()) return false;
  const auto later = [this](int a, int b) { return Later(a, b); };
  std::pop_heap(heap_.begin(), heap_.end(), later);
  Reader& reader = readers_[heap_.back()];
  event = reader.event;
  if (Advance(reader)) {
    std::push_heap(heap_.begin(), heap_.end(), later);
  } else {
    heap_.pop_back();
  }
  return true;
}

TempoClock::TempoClock(int ticks_per_quarter, int ticks_per_second)
    : ticks_per_quarter_(ticks_per_quarter),
      ticks_per_second_(ticks_per_second) {
  assert(ticks_per_quarter > 0 && ticks_per_second > 0);
}

int64_t TempoClock::ClockTickAt(int64_t tick) {
  assert(tick >= last_tick_);
  elapsed_ += static_cast<Exact>(tick - last_tick_) * tempo_;
  last_tick_ = tick;
  const Exact unit = static_cast<Exact>(ticks_per_quarter_) * 1000000;
  const Exact clock = elapsed_ * static_cast<Exact>(ticks_per_second_);
  const Exact rounded = (2 * clock + unit) / (2 * unit);
  constexpr Exact kLatest = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::min(rounded, kLatest));
}

}  // namespace cmf2inc
