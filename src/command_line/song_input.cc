#include "command_line/song_input.h"

#include <string_view>

#include "files/file_source.h"
#include "midi/midi_file.h"
#include "midi/midi_warnings.h"

namespace cmf2inc {
namespace {

// The whole song, which must be no larger than a stream may be.
Status ReadWhole(InputSource& source, std::vector<uint8_t>& bytes) {
  constexpr size_t kPiece = 64 * 1024;
  bytes.clear();
  while (static_cast<int64_t>(bytes.size()) <= FileSource::kLargestSong) {
    const size_t at = bytes.size();
    bytes.resize(at + kPiece);
    const InputSource::ReadResult read =
        source.ReadAt(static_cast<int64_t>(at), bytes.data() + at, kPiece);
    bytes.resize(at + read.count);
    if (!read.status.ok()) return read.status;
    if (read.count == 0) return Status();
  }
  return Status::Failure(kExitNotConverted,
                         "a MIDI file of more than 64 MiB, which no song is");
}

bool BeginsWithMidiSignature(InputSource& source, Status& status) {
  uint8_t start[4] = {};
  size_t count = 0;
  while (count < sizeof start) {
    const InputSource::ReadResult read = source.ReadAt(
        static_cast<int64_t>(count), start + count, sizeof start - count);
    status = read.status;
    if (!status.ok() || read.count == 0) break;
    count += read.count;
  }
  return count == sizeof start &&
         std::string_view(reinterpret_cast<const char*>(start), count) ==
             kMidiSignature;
}

}  // namespace

Status SongInput::Open(SongFile& song, const MidiSettings& settings) {
  if (Status opened = song.Open(); !opened.ok()) {
    failed_file_ = song.name;
    return opened;
  }
  return Prepare(song, settings);
}

Status SongInput::Prepare(SongFile& song, const MidiSettings& settings) {
  file_ = &song.source;
  failed_file_ = song.name;
  Status status;
  if (!BeginsWithMidiSignature(song.source, status)) return status;
  return PrepareMidi(song, settings);
}

Status SongInput::PrepareMidi(SongFile& song, const MidiSettings& settings) {
  if (!settings.bank) {
    return Status::Failure(
        kExitUsage,
        "a MIDI song needs the FM instruments to play it with: give "
        "--bank=FILE, a GENMIDI lump or a WAD file that holds one (Debian's "
        "freedoom package has /usr/share/games/doom/freedoom2.wad)");
  }
  std::vector<uint8_t> bytes;
  MidiFile file;
  if (Status read = ReadWhole(song.source, bytes); !read.ok()) return read;
  if (Status read = ReadMidiFile(bytes, file); !read.ok()) return read;

  failed_file_ = *settings.bank;
  FileSource bank_file;
  if (Status opened = bank_file.Open(*settings.bank); !opened.ok()) {
    return opened;
  }
  if (Status read = ReadGenMidiBank(bank_file, bank_); !read.ok()) {
    return read;
  }
  failed_file_ = song.name;
  if (Status made = MakeMidiSong(file, bank_, settings.ticks_per_second, midi_);
      !made.ok()) {
    return made;
  }
  warnings_ = MidiWarnings(midi_, bank_);
  memory_.emplace(midi_.cmf);
  return Status();
}

}  // namespace cmf2inc
