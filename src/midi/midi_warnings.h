#ifndef CMF2INC_MIDI_MIDI_WARNINGS_H_
#define CMF2INC_MIDI_MIDI_WARNINGS_H_

#include <string>
#include <vector>

#include "common/warning.h"
#include "midi/genmidi_bank.h"
#include "midi/midi_song.h"

namespace cmf2inc {

// What the listing of a MIDI song does not play as the song asks, one
// warning per kind, with its count; kinds that change nothing heard
// (system exclusive set-ups, texts and names) give none.
std::vector<Warning> MidiWarnings(const MidiSong& song,
                                  const GenMidiBank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_MIDI_WARNINGS_H_
