#ifndef CMF2INC_SONG_SONG_SETTINGS_H_
#define CMF2INC_SONG_SONG_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "cmf/loop_point.h"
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

  bool fit = false;       // --fit: as much of the song as the score carries
  bool releases = false;  // --releases: the notes' releases kept
  bool strict = false;    // --strict: a warning fails the run

  // The listing's extensions (docs/writing-a-player.md).
  bool rhythm = false;  // --rhythm: the drums, in the chip's rhythm mode
  // --loop: a loop point given as a time or a step, or (loop_marks,
  // --loop=marks) the song's own loop marks.
  std::optional<LoopPoint> loop;
  bool loop_marks = false;
  std::optional<uint16_t> voices;  // --voices: bit v for voice v
};

}  // namespace cmf2inc

#endif  // CMF2INC_SONG_SONG_SETTINGS_H_
