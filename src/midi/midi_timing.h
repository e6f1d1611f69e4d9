#ifndef CMF2INC_MIDI_MIDI_TIMING_H_
#define CMF2INC_MIDI_MIDI_TIMING_H_

#include <cstdint>
#include <vector>

#include "midi/midi_file.h"

namespace cmf2inc {

// The tracks' events merged into one time line, read from the file as
// they are asked for: by time, at one time the note offs first (so that a
// note that ends and starts again at that moment is not cut short) and
// then the track order, each track's events in their own order. Each track
// is read by two readers, one for its note offs and one for the rest, so
// that what is held is one event per reader, however long the song.
class MergedTracks {
 public:
  // `file` was read by ReadMidiFile, and must outlive this.
  explicit MergedTracks(const MidiFile& file);
  // The next event; false after the last.
  bool Next(MidiEvent& event);

 private:
  struct Reader {
    MidiTrackReader track;
    bool note_offs;   // reads only the note offs, or only the rest
    MidiEvent event;  // its next, while it has one
  };
  // Moves `reader` to its next event of its part; false at its end.
  static bool Advance(Reader& reader);
  // Whether `a`'s event comes after `b`'s: the heap's order.
  bool Later(int a, int b) const;

  std::vector<Reader> readers_;
  std::vector<int> heap_;  // readers that have an event, earliest first
};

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
