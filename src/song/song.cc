#include "song/song.h"

#include <utility>

#include "cmf/cmf_title.h"
#include "files/file_source.h"
#include "midi/midi_warnings.h"

namespace cmf2inc {
namespace {

// The whole song, which must be no larger than a song may be.
Status ReadWhole(InputSource& source, std::vector<uint8_t>& bytes) {
  constexpr size_t kPiece = 64 * 1024;
  bytes.clear();
  while (static_cast<int64_t>(bytes.size()) <= FileSource::kLargestSong) {
    const size_t at = bytes.size();
    bytes.resize(at + kPiece);
    InputSource::ReadResult read =
        source.ReadAt(static_cast<int64_t>(at), bytes.data() + at, kPiece);
    bytes.resize(at + read.count);
    if (!read.status.ok()) return std::move(read.status);
    if (read.count == 0) return Status();
  }
  return Status::Failure(kExitNotConverted,
                         "a MIDI file of more than 64 MiB, which no song is");
}

}  // namespace

Status ReadBankFile(const std::string& name, GenMidiBank& bank) {
  FileSource file;
  Status read = file.Open(name);
  if (read.ok()) read = ReadGenMidiBank(file, bank);
  return std::move(read).About(name);
}

Status Song::Open(SongFile& file, const SongSettings& settings) {
  Status opened = file.Open();
  if (opened.ok()) {
    file_ = &file.source;
    opened = ReadFormat(file.source, format_);
  }
  if (opened.ok() && is_midi()) opened = OpenMidiFile(file, settings);
  if (opened.ok() && settings.loop_marks && !loop_mark_) {
    opened = Status::Failure(
        kExitNotConverted,
        is_midi() ? "--loop=marks: the song has no loop mark (a marker or "
                    "text \"loopStart\", or controller 111)"
                  : "--loop=marks: a CMF song has no loop marks (its marker "
                    "controller 66h tells no loop); give the loop point as "
                    "a time or a step");
  }
  return std::move(opened).About(file.name);
}

ConversionOptions Song::ConversionFor(const SongSettings& settings) const {
  return {.fit = fitted(settings),
          .rhythm = settings.rhythm,
          .loop = settings.loop_marks ? loop_mark_ : settings.loop,
          .voices = settings.voices};
}

Status Song::OpenMidiFile(SongFile& file, const SongSettings& settings) {
  if (!settings.bank) {
    return Status::Failure(
        kExitUsage,
        "a MIDI song needs the FM instruments to play it with: give "
        "--bank=FILE, a GENMIDI lump or a WAD file that holds one (Debian's "
        "freedoom package has /usr/share/games/doom/freedoom2.wad)");
  }
  // The song is read before the bank is opened: a broken song is told as
  // such whatever the bank.
  std::vector<uint8_t> bytes;
  if (Status read = ReadWhole(file.source, bytes); !read.ok()) return read;
  if (Status read = ReadMidiFile(bytes, midi_file_); !read.ok()) return read;
  if (Status read = ReadBankFile(*settings.bank, bank_); !read.ok()) {
    return read;
  }
  return WriteAsCmf(bank_, settings.midi_clock);
}

Status Song::OpenMidi(std::span<const uint8_t> bytes, const GenMidiBank& bank,
                      int ticks_per_second) {
  format_ = SongFormat::kMidi;
  if (Status read = ReadMidiFile(bytes, midi_file_); !read.ok()) return read;
  return WriteAsCmf(bank, ticks_per_second);
}

Status Song::WriteAsCmf(const GenMidiBank& bank, int ticks_per_second) {
  if (Status made = MakeMidiSong(midi_file_, bank, ticks_per_second, midi_);
      !made.ok()) {
    return made;
  }
  warnings_ = MidiWarnings(midi_, bank);
  memory_.emplace(midi_.cmf);
  return Status();
}

std::string Song::title() {
  return is_midi() ? midi_file_.title : ReadCmfTitle(source());
}

}  // namespace cmf2inc
