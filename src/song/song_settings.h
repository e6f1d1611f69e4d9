#ifndef CMF2INC_SONG_SONG_SETTINGS_H_
#define CMF2INC_SONG_SONG_SETTINGS_H_

#include <optional>
#include <string>

#include "midi/midi_song.h"

namespace cmf2inc {

// What both programs are asked about the song, by the options they share:
// how to open it and how to convert it. The command lines read them from
// one table (command_line/shared_options.h).
struct SongSettings {
  // A MIDI song's FM bank (--bank) and the clock it is re-timed onto
  // (--midi-clock). A CMF song needs neither.
  std::optional<std::string> bank;
  int midi_clock = kDefaultMidiClock;

  bool fit = false;  // --fit: as much of the song as the score carries
  // --releases (true) or --no-releases (false), the last given; none: kept
  // in a fitted listing only (Song::keeps_releases).
  std::optional<bool> releases;
  // --no-dynamics: a fitted listing plays every note at its instrument's
  // level.
  bool dynamics = true;
  bool strict = false;  // --strict: a warning fails the run
};

}  // namespace cmf2inc

#endif  // CMF2INC_SONG_SONG_SETTINGS_H_
