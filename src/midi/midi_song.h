#ifndef CMF2INC_MIDI_MIDI_SONG_H_
#define CMF2INC_MIDI_MIDI_SONG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "common/status.h"
#include "midi/midi_file.h"

namespace cmf2inc {

// The clock a MIDI song is re-timed onto unless asked otherwise: a step (6
// ticks, 42.9 ms) is shorter than a 32nd note at 140 beats a minute
// (53.6 ms), so such notes never share a step.
inline constexpr int kDefaultMidiClock = 140;

// One note of the MIDI song as the CMF song plays it.
struct MidiNote {
  int64_t start = 0;  // clock ticks
  int64_t end = -1;   // its note off; -1: it sounds to the song's end
  int channel = 0;
  uint8_t midi_note = 0;
  uint8_t note = 0;    // played: the fixed note, or moved by the offset
  int instrument = 0;  // in the bank: a Bank slot
  int program = 0;     // in the CMF song
};

// What the CMF song passes over, by kind.
struct MidiPassedOver {
  int velocities_min = 127;  // of the notes played
  int velocities_max = 0;
  int controllers = 0;
  int heard_controllers = 0;  // of those: not mere set-up
  int pitch_bends = 0;
  int bent = 0;  // of those: off the centre
  int key_pressure = 0;
  int channel_pressure = 0;
  int system_exclusive = 0;
  int other_meta = 0;                // text, names, signatures, markers
  int drums_out_of_range = 0;        // drum notes of keys the bank has none for
  int drums_without_percussion = 0;  // drum notes of a bank without drums
  int programs_missing = 0;          // notes of programs the bank leaves empty
  std::vector<int> missing_programs;  // those programs, in order
};

struct MidiSong {
  int ticks_per_second = kDefaultMidiClock;
  std::vector<uint8_t> cmf;  // the song as a CMF file
  // The bank instrument (slot) of each program of the CMF song: most notes
  // first, ties by first use.
  std::vector<int> instruments;
  std::vector<MidiNote> notes;  // in the order they start
  int64_t end = 0;              // clock ticks
  MidiPassedOver passed_over;
  std::string title;  // the MIDI file's, where it has one
};

// Makes a CMF song of `file` with the bank's instruments on a clock of
// `ticks_per_second`. Fails with kExitNotConverted when the song lasts
// past what the score code can time, or uses more instruments than a CMF
// song holds (255).
Status MakeMidiSong(const MidiFile& file, const Bank& bank,
                    int ticks_per_second, MidiSong& song);

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_MIDI_SONG_H_
