#ifndef CMF2INC_SONG_SONG_H_
#define CMF2INC_SONG_SONG_H_

#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "cmf/channel_names.h"
#include "cmf/loop_point.h"
#include "cmf/note_volume.h"
#include "cmf/program_numbers.h"
#include "common/input_source.h"
#include "common/status.h"
#include "common/warning.h"
#include "conversion/conversion.h"
#include "files/song_file.h"
#include "midi/midi_file.h"
#include "midi/midi_song.h"
#include "song/chosen_records.h"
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
  // MIDI song, opens the bank `settings.bank` (or, without one, the first
  // of `settings.installed_banks` that is there) and rewrites it at
  // `settings.midi_clock`. The programs of `settings.instruments` get their
  // instruments, in a song of either format. A failure names its file: the
  // song, the bank or the instrument's file.
  Status Open(SongFile& file, const SongSettings& settings);

  // Rewrites the MIDI file `bytes` (a song already in memory, as in the
  // fuzzer and the benchmarks) with `bank` at `ticks_per_second`, as
  // `options` ask (--rhythm, --loop=marks). Fails
  // with kExitNotConverted when the bytes are no MIDI song the converter
  // takes.
  Status OpenMidi(std::span<const uint8_t> bytes, const Bank& bank,
                  int ticks_per_second, bool dynamics = true,
                  const MidiSongOptions& options = {});

  SongFormat format() const { return format_; }
  bool is_midi() const { return format_ == SongFormat::kMidi; }
  // What the conversion reads. Only once the song is open.
  InputSource& source() {
    assert(file_ != nullptr || memory_);
    if (memory_) return *memory_;
    return chosen_ ? *chosen_ : *file_;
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
  // Whether the listing keeps the notes' releases: as --releases or
  // --no-releases says, else when it is fitted, so that a fitted listing's
  // notes end where the song ends them.
  bool keeps_releases(const SongSettings& settings) const {
    return settings.releases.value_or(fitted(settings));
  }
  // How a fitted listing gives its notes their volumes: a CMF song's
  // velocities as Creative's driver plays them, a MIDI song's (velocity,
  // volume and expression, see MakeMidiSong) on General MIDI's curve;
  // with --no-dynamics, every note at its instrument's level.
  VelocityCurve dynamics(const SongSettings& settings) const {
    if (!settings.dynamics || !fitted(settings)) return VelocityCurve::kNone;
    return is_midi() ? VelocityCurve::kGeneralMidi : VelocityCurve::kCmfDriver;
  }
  // The channel that plays the drums, as messages name it: a MIDI song's
  // channel 10; none in a CMF song.
  int drum_channel() const {
    return is_midi() ? kPercussionChannel : kNoDrumChannel;
  }
  // The song's own warnings, which come before the conversion's: the MIDI
  // song's, and what a chosen instrument cannot give.
  const std::vector<Warning>& warnings() const { return warnings_; }
  // A MIDI song's notes left out before the conversion: the bank has no
  // instrument for their program or drum key. None in a CMF song.
  int64_t notes_without_instrument() const {
    const MidiPassedOver& passed = midi_.passed_over;
    return is_midi()
               ? int64_t{passed.programs_missing} +
                     passed.drums_without_percussion + passed.drums_out_of_range
               : 0;
  }
  // A MIDI song's bank as messages and the report name it, "FILE (FORMAT)";
  // empty for a CMF song.
  const std::string& bank_description() const { return bank_description_; }
  // Where the bank was found when no --bank named it: the note both
  // programs print; empty otherwise.
  const std::string& installed_bank_note() const { return installed_note_; }
  // Where each instrument record of the song (a CMF song's, or the one
  // written of a MIDI song) came from, by record.
  const std::vector<std::string>& record_origins() const {
    return record_origins_;
  }
  // What --bank lends a fitted CMF song (ConversionOptions::lent); none
  // without it, and for a MIDI song, whose records are all the bank's.
  const LentInstruments* lent_instruments() const {
    return lent_ ? &*lent_ : nullptr;
  }
  // The MIDI file as read, and the CMF song written of it. The MIDI file's
  // bytes are those given to OpenMidi; a file Open read is let go (its
  // `bytes` empty) once the CMF song is written.
  const MidiFile& midi_file() const { return midi_file_; }
  // The song's title where it has one (TitleText): the one the CMF header
  // points to, or the MIDI file's first track's name. Only once the song is
  // open.
  std::string title();
  const MidiSong& midi() const { return midi_; }

 private:
  Status OpenMidiFile(SongFile& file, const SongSettings& settings);
  // The bank --bank names, or the first installed one.
  Status OpenBank(const SongSettings& settings);
  // Gives the programs of `settings.instruments` their instruments: in the
  // bank, or in the CMF song's records.
  Status ChooseMidiInstruments(const SongSettings& settings);
  Status ChooseCmfRecords(const SongSettings& settings);
  // A fitted CMF song with --bank: the bank's instruments for the programs
  // the song has no record for.
  Status LendBank(const SongSettings& settings);
  // Writes the MIDI file read as a CMF song in memory, with its warnings.
  Status WriteAsCmf(const Bank& bank, int ticks_per_second, bool dynamics,
                    const MidiSongOptions& options);

  SongFormat format_ = SongFormat::kNeither;
  InputSource* file_ = nullptr;
  std::optional<MemorySource> memory_;
  std::optional<ChosenRecords> chosen_;
  Bank bank_;
  std::optional<LentInstruments> lent_;
  std::string bank_description_;
  std::string installed_note_;
  // What the bank's melodic instruments are where --instrument gave them,
  // by program.
  std::vector<std::string> chosen_origins_;
  std::vector<std::string> record_origins_;
  MidiFile midi_file_;
  MidiSong midi_;
  std::vector<Warning> warnings_;
  std::optional<LoopPoint> loop_mark_;  // where its own loop mark stands
};

// Reads bank `number` of the FM bank in the file `name`, of any format the
// bank library reads. A failure names the file.
Status ReadBankFile(const std::string& name, int number, Bank& bank);

}  // namespace cmf2inc

#endif  // CMF2INC_SONG_SONG_H_
