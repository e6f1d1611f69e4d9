#ifndef CMF2INC_MIDI_MIDI_WARNINGS_H_
#define CMF2INC_MIDI_MIDI_WARNINGS_H_

#include <string>
#include <vector>

#include "midi/genmidi_bank.h"
#include "midi/midi_song.h"

namespace cmf2inc {

// What the listing of a MIDI song does not play as the song asks, one
// warning per kind, with its count; kinds that change nothing heard
// (system exclusive set-ups, texts and names) give none. With `dynamics`
// the listing plays each note at the volume of its velocity, volume and
// expression; without, every note at one.
std::vector<std::string> MidiWarnings(const MidiSong& song,
                                      const GenMidiBank& bank,
                                      bool dynamics = true);

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_MIDI_WARNINGS_H_
