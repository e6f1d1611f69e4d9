#ifndef CMF2INC_SONG_SONG_H_
#define CMF2INC_SONG_SONG_H_

#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cmf/loop_point.h"
#include "common/input_source.h"
#include "common/status.h"
#include "conversion/conversion.h"
#include "files/song_file.h"
#include "midi/genmidi_bank.h"
#include "midi/midi_file.h"
#include "midi/midi_song.h"
#include "song/song_format.h"
#include "song/song_settings.h"

namespace cmf2inc {

// A song as the conversion reads it, whatever format its file holds. A CMF
// song is read straight from its file (and so is a file of neither format,
// which the conversion then refuses). A MIDI song is read whole and
// rewritten in memory as a CMF song that plays its notes with the FM bank's
// instruments; the conversion reads that copy.
class Song {
 public:
  Song() = default;
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;

  // Opens the song that `file.argument` names and tells its format; for a
  // MIDI song, opens the bank `settings.bank` and rewrites it at
  // `settings.midi_clock`. A failure names its file: the song, or the
  // bank.
  Status Open(SongFile& file, const SongSettings& settings);

  // Rewrites the MIDI file `bytes` (a song already in memory, as in the
  // fuzzer and the benchmarks) with `bank` at `ticks_per_second`. Fails
  // with kExitNotConverted when the bytes are no MIDI song the converter
  // takes.
  Status OpenMidi(std::span<const uint8_t> bytes, const GenMidiBank& bank,
                  int ticks_per_second);

  SongFormat format() const { return format_; }
  bool is_midi() const { return format_ == SongFormat::kMidi; }
  // What the conversion reads. Only once the song is open.
  InputSource& source() {
    assert(file_ != nullptr || memory_);
    return memory_ ? *memory_ : *file_;
  }

  // A MIDI song is converted with everything --fit does: all its programs
  // numbered by use, every voice printed, the take-over rule, the cut of a
  // full score. The one place that says so; a run hands it on to the
  // conversion.
  bool needs_fit() const { return is_midi(); }
  // Whether the conversion fits the song: asked for (--rhythm fits it too),
  // or needed.
  bool fitted(const SongSettings& settings) const {
    return settings.fit || settings.rhythm || needs_fit();
  }
  // How both programs convert the song as `settings` ask: fitted or not,
  // with the listing's extensions, the loop of --loop=marks at the song's
  // own loop mark.
  ConversionOptions ConversionFor(const SongSettings& settings) const;
  // The MIDI song's own warnings, which come before the conversion's.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // The MIDI file as read, and the CMF song written of it.
  const MidiFile& midi_file() const { return midi_file_; }
  // The song's title where it has one (TitleText): the one the CMF header
  // points to, or the MIDI file's first track's name. Only once the song is
  // open.
  std::string title();
  const MidiSong& midi() const { return midi_; }

 private:
  Status OpenMidiFile(SongFile& file, const SongSettings& settings);
  // Writes the MIDI file read as a CMF song in memory, with its warnings.
  Status WriteAsCmf(const GenMidiBank& bank, int ticks_per_second);

  SongFormat format_ = SongFormat::kNeither;
  InputSource* file_ = nullptr;
  std::optional<MemorySource> memory_;
  GenMidiBank bank_;
  MidiFile midi_file_;
  MidiSong midi_;
  std::vector<std::string> warnings_;
  std::optional<LoopPoint> loop_mark_;  // where its own loop mark stands
};

// Reads the FM bank in the file `name`: a GENMIDI lump, or a WAD file that
// holds one. A failure names the file.
Status ReadBankFile(const std::string& name, GenMidiBank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_SONG_SONG_H_
