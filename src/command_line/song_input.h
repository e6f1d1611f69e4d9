#ifndef CMF2INC_COMMAND_LINE_SONG_INPUT_H_
#define CMF2INC_COMMAND_LINE_SONG_INPUT_H_

#include <optional>
#include <string>
#include <vector>

#include "cmf/input_stream.h"
#include "common/status.h"
#include "files/song_file.h"
#include "midi/genmidi_bank.h"
#include "midi/midi_song.h"

namespace cmf2inc {

// How a MIDI song is made into a CMF song: the command lines' --bank and
// --midi-clock. A CMF song needs neither.
struct MidiSettings {
  std::optional<std::string> bank;
  int ticks_per_second = kDefaultMidiClock;
};

// What a run converts, told by the song's signature: a CMF song (or a file
// that is no song, which the conversion refuses) as it is, or a MIDI song
// made with the bank into a CMF song in memory.
class SongInput {
 public:
  SongInput() = default;
  SongInput(const SongInput&) = delete;
  SongInput& operator=(const SongInput&) = delete;

  // Opens the song `song.argument` names, then prepares what the
  // conversion reads of it. Fails with the file the failure is about in
  // `failed_file`: the song, or the bank.
  Status Open(SongFile& song, const MidiSettings& settings);

  // What the conversion reads.
  InputSource& source() { return memory_ ? *memory_ : *file_; }

  bool is_midi() const { return memory_.has_value(); }
  // A MIDI song is converted with everything --fit does: all its programs
  // numbered by use, every voice printed, the take-over rule, the cut of a
  // full score. The one place that says so; a run hands it on to the
  // conversion.
  bool needs_fit() const { return is_midi(); }
  // The MIDI song's own warnings, before the conversion's.
  const std::vector<std::string>& warnings() const { return warnings_; }
  const MidiSong& midi() const { return midi_; }
  const GenMidiBank& bank() const { return bank_; }
  const std::string& failed_file() const { return failed_file_; }

 private:
  // What the conversion reads of the open song.
  Status Prepare(SongFile& song, const MidiSettings& settings);
  Status PrepareMidi(SongFile& song, const MidiSettings& settings);

  InputSource* file_ = nullptr;
  std::optional<MemorySource> memory_;
  GenMidiBank bank_;
  MidiSong midi_;
  std::vector<std::string> warnings_;
  std::string failed_file_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_SONG_INPUT_H_
