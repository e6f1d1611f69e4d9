#ifndef CMF2INC_TESTS_SUPPORT_MIDI_FIXTURES_H_
#define CMF2INC_TESTS_SUPPORT_MIDI_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "midi/midi_song.h"
#include "support/bank_fixtures.h"
#include "support/fixtures.h"

namespace cmf2inc::testing {

// The bank of a lump or WAD in memory; fails the test when it is none.
Bank BankOf(const std::vector<uint8_t>& bytes);

// A MIDI song turned into a CMF song with `bank` (as `options` ask) and
// converted as the programs convert it; the test fails when either step
// does.
struct ConvertedMidi {
  MidiSong song;
  Converted converted;
};
ConvertedMidi ConvertMidi(const std::vector<uint8_t>& midi, const Bank& bank,
                          const ListingStyle& style = ListingStyle(),
                          int ticks_per_second = kDefaultMidiClock,
                          const MidiSongOptions& options = {});

// A note of a MIDI song's CMF song, read back from its events.
struct CmfNote {
  int64_t start = 0;  // clock ticks
  int64_t end = -1;   // its note off; -1: it sounds to the song's end
  int channel = 0;
  int note = 0;
  int program = 0;
  int instrument = 0;  // of the bank, through the song's programs
};
// In the order they start; the test fails on an event the MIDI song's
// writer does not write.
std::vector<CmfNote> NotesOf(const MidiSong& song);

// Replays the listing's blocks as a player would and checks every note it
// plays against the MIDI song: at its step, its note sounds with the first
// voice of its bank instrument. Also checks that the listing's records are
// the bank's first voices in the song's program order (the melodic ones of a
// song in rhythm mode). One line a fault.
std::vector<std::string> MidiNoteProblems(const ConvertedMidi& converted,
                                          const Bank& bank);

// The voice events of every block: the notes the listing plays.
int ListingNotes(const std::string& listing,
                 const ListingStyle& style = ListingStyle());

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_MIDI_FIXTURES_H_
