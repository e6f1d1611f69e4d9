#include "midi/midi_timing.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace cmf2inc {

std::vector<MidiEvent> MergeTracks(const std::vector<MidiEvent>& events) {
  std::vector<MidiEvent> merged = events;
  const auto rank = [](const MidiEvent& event) {
    return event.kind == MidiEvent::kNoteOff ? 0 : 1;
  };
  std::stable_sort(merged.begin(), merged.end(),
                   [&rank](const MidiEvent& a, const MidiEvent& b) {
                     if (a.tick != b.tick) return a.tick < b.tick;
                     if (rank(a) != rank(b)) return rank(a) < rank(b);
                     return a.track < b.track;
                   });
  return merged;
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
