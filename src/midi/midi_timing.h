#ifndef CMF2INC_MIDI_MIDI_TIMING_H_
#define CMF2INC_MIDI_MIDI_TIMING_H_

#include <cstdint>
#include <vector>

#include "midi/midi_file.h"

namespace cmf2inc {

// The tracks' events merged into one time line: by time, at one time the
// note offs first (so that a note that ends and starts again at that
// moment is not cut short) and then the track order, each track's events
// in their own order.
std::vector<MidiEvent> MergeTracks(const std::vector<MidiEvent>& events);

// Places MIDI ticks on a fixed clock through the tempo map. Each time is
// rounded on its own from the exact time since the start, so rounding never
// adds up to drift.
class TempoClock {
 public:
  TempoClock(int ticks_per_quarter, int ticks_per_second);

  // `tick` is a MIDI tick no earlier than the one before; returns the clock
  // tick nearest to it (halves round up).
  int64_t ClockTickAt(int64_t tick);
  // From `tick` (the last one asked) on, a quarter note lasts `tempo` us.
  void SetTempo(uint32_t tempo) { tempo_ = tempo; }

 private:
  using Exact = unsigned __int128;

  int ticks_per_quarter_;
  int ticks_per_second_;
  uint32_t tempo_ = kDefaultTempo;
  int64_t last_tick_ = 0;
  Exact elapsed_ = 0;  // us times ticks_per_quarter, since the start
};

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_MIDI_TIMING_H_
