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

// A note a bank's instrument plays (BankInstrument::NoteFor), brought into
// 0 to 127 by octaves.
inline uint8_t IntoNoteRange(int note) {
  constexpr int kOctave = 12;
  while (note < 0) note += kOctave;
  while (note >= 128) note -= kOctave;
  return static_cast<uint8_t>(note);
}

// What the CMF song passes over, by kind.
struct MidiPassedOver {
  int velocities_min = 127;  // of the notes played
  int velocities_max = 0;
  int controllers = 0;
  int heard_controllers = 0;  // of those: not mere set-up, volume or expression
  int level_controllers = 0;  // volume and expression
  int level_changes_in_notes = 0;  // of those: while a note of theirs sounds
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

// What the listing's extensions ask of the CMF song a MIDI song becomes;
// without them it is the same song as always.
struct MidiSongOptions {
  // --rhythm: the drums of channel 10, by their kind (MidiDrumOf), on the
  // CMF song's drum channels in rhythm mode (11 to 15, bass drum to hi-hat,
  // 12 to 16 in messages), each with the bank's percussion instrument of its
  // key; the melodic channels on the others (11 to 15 on the free ones, 9
  // first). A song without drums the bank can play stays as it is.
  bool rhythm = false;
  // --loop=marks: the song's own loop marks read (a marker or text event
  // "loopStart" or controller 111, and "loopEnd"); a loop end cuts the song
  // there.
  bool loop_marks = false;
};

// The drum (Drum, score/reference_player.h) that a General MIDI drum key
// plays in rhythm mode: 35 and 36 the bass drum; 37 to 40 the snare; 42, 44
// and 46 the hi-hat; 49, 51, 52, 53, 55, 57, 59, 80 and 81 the cymbal; any
// other the tom.
int MidiDrumOf(int key);

struct MidiSong {
  int ticks_per_second = kDefaultMidiClock;
  std::vector<uint8_t> cmf;  // the song as a CMF file
  // The bank instrument (slot) of each program of the CMF song, most notes
  // first, ties by first use, and the notes of each.
  std::vector<int> instruments;
  std::vector<int> program_notes;
  int notes = 0;  // that the CMF song plays
  // The CMF song's end, in clock ticks: the MIDI song's end of track, but
  // where that lies past the score code's last tick while every note has
  // ended before it, the last note's end; `late_end` is then the end of
  // track, else -1.
  int64_t end = 0;
  int64_t late_end = -1;
  MidiPassedOver passed_over;
  std::string title;  // the MIDI file's, where it has one
  // MidiSongOptions: the CMF song plays its drums in rhythm mode; its loop
  // marks' clock ticks, -1 for none (a loop end is also the song's end).
  bool rhythm = false;
  int64_t loop_start = -1;
  int64_t loop_end = -1;
};

// Makes a CMF song of `file` with the bank's instruments on a clock of
// `ticks_per_second`. Each note's velocity in the CMF song is its own
// times its channel's volume (controller 7, 100 until set) and expression
// (11, 127 until set and after a reset of all controllers) at its start,
// each a fraction of 127, rounded and at least 1: General MIDI squares the
// product into the note's power. The CMF song holds every note, those past the
// score code's last tick too, which the conversion cuts off and counts as it
// does a CMF song's. It reads the file's events twice, once to number the
// programs and once to write the song, and keeps nothing of them. Fails
// with kExitNotConverted when the song uses more instruments than a CMF
// song holds (255).
Status MakeMidiSong(const MidiFile& file, const Bank& bank,
                    int ticks_per_second, MidiSong& song,
                    const MidiSongOptions& options = {});

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_MIDI_SONG_H_
