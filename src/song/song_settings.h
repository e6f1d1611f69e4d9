#ifndef CMF2INC_SONG_SONG_SETTINGS_H_
#define CMF2INC_SONG_SONG_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank/instrument_choice.h"
#include "cmf/loop_point.h"
#include "common/warning.h"
#include "midi/midi_song.h"

namespace cmf2inc {

// Where a MIDI song's bank is looked for when no --bank is given, the first
// installed one taken: Debian's freedoom WADs, then the WADs of the games
// that Debian's game-data-packager installs beside them.
inline const std::vector<std::string> kInstalledBanks = {
    "/usr/share/games/doom/freedoom2.wad",
    "/usr/share/games/doom/freedoom1.wad",
    "/usr/share/games/doom/doom2.wad",
    "/usr/share/games/doom/doom.wad",
};

// What both programs are asked about the song, by the options they share:
// how to open it and how to convert it. The command lines read them from
// one table (command_line/shared_options.h).
struct SongSettings {
  // A MIDI song's FM bank (--bank), which of the file's banks
  // (--bank-number), and the clock it is re-timed onto (--midi-clock). A
  // CMF song needs none of them.
  std::optional<std::string> bank;
  int bank_number = 0;
  int midi_clock = kDefaultMidiClock;
  // Where the bank is looked for without --bank.
  std::vector<std::string> installed_banks = kInstalledBanks;
  // --instrument: the programs given an instrument of a file, for a song
  // of either format; at most one a program.
  std::vector<InstrumentChoice> instruments;

  bool fit = false;  // --fit: as much of the song as the score carries
  // --releases (true) or --no-releases (false), the last given; none: kept
  // in a fitted listing only (Song::keeps_releases).
  std::optional<bool> releases;
  // --no-dynamics: a fitted listing plays every note at its instrument's
  // level.
  bool dynamics = true;
  bool strict = false;        // --strict: a warning fails the run, unless
  WarningKinds accepted = 0;  // --accept takes all its kinds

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
