#ifndef CMF2INC_MIDI_MIDI_WARNINGS_H_
#define CMF2INC_MIDI_MIDI_WARNINGS_H_

#include <string>
#include <vector>

#include "bank/bank.h"
#include "common/warning.h"
#include "midi/midi_song.h"

namespace cmf2inc {

// What the listing of a MIDI song does not play as the song asks, one
// warning per kind, with its count: notes the bank has no instrument for,
// what the MIDI events ask that the score cannot carry, and what the bank's
// instruments have that a voice of the listing cannot. Kinds that change
// nothing heard (system exclusive set-ups, texts and names) give none.
// With `dynamics` the listing plays each note at the volume of its
// velocity, volume and expression; without, every note at one.
std::vector<Warning> MidiWarnings(const MidiSong& song, const Bank& bank,
                                  bool dynamics = true);

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_MIDI_WARNINGS_H_
