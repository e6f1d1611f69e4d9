#include "song/song.h"

#include <sys/stat.h>

#include <utility>

#include "bank/bank_reader.h"
#include "cmf/cmf_header.h"
#include "cmf/cmf_title.h"
#include "common/number_text.h"
#include "files/file_source.h"
#include "midi/midi_warnings.h"

namespace cmf2inc {
namespace {

// The whole song, which must be no larger than a song may be.
Status ReadWhole(InputSource& source, std::vector<uint8_t>& bytes) {
  constexpr size_t kPiece = 64 * 1024;
  bytes.clear();
  while (static_cast<int64_t>(bytes.size()) <= kSongRole.largest) {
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

// Exactly `count` bytes at `offset`; `whole` is false where the file ends
// first.
Status ReadExactly(InputSource& source, int64_t offset, size_t count,
                   std::vector<uint8_t>& bytes, bool& whole) {
  bytes.assign(count, 0);
  size_t done = 0;
  while (done < count) {
    InputSource::ReadResult read = source.ReadAt(
        offset + static_cast<int64_t>(done), bytes.data() + done, count - done);
    if (!read.status.ok()) return std::move(read.status);
    if (read.count == 0) break;
    done += read.count;
  }
  whole = done == count;
  return Status();
}

// The first of `places` that is there.
std::optional<std::string> InstalledBank(
    const std::vector<std::string>& places) {
  for (const std::string& place : places) {
    struct stat status;
    if (stat(place.c_str(), &status) == 0) return place;
  }
  return std::nullopt;
}

std::string ChoiceText(const InstrumentChoice& choice) {
  std::string text = "--instrument=" + std::to_string(choice.program);
  text.append(":").append(choice.file);
  if (choice.number) text.append(":").append(std::to_string(*choice.number));
  return text;
}

// Instrument `choice.number` of its file, and where it came from.
Status ReadChosen(const InstrumentChoice& choice, BankInstrument& instrument,
                  std::string& origin) {
  FileSource file;
  Status read = file.Open(choice.file, kBankRole);
  BankFormat format = BankFormat::kSbi;
  if (read.ok()) {
    read = ReadBankInstrument(file, choice.number, instrument, format);
  }
  origin = "instrument " + std::to_string(choice.number.value_or(0)) + " of " +
           choice.file + " (" + std::string(BankFormatName(format));
  if (!instrument.name.empty()) origin += ", \"" + instrument.name + "\"";
  origin += ")";
  return std::move(read).About(choice.file);
}

// What a chosen instrument of a CMF song cannot give its record.
void AddChosenWarnings(const std::string& origin, const BankInstrument& chosen,
                       int program, std::vector<Warning>& warnings) {
  const std::string which =
      "program " + std::to_string(program) + "'s " + origin;
  if (chosen.voices == BankVoices::kTwoVoices) {
    warnings.emplace_back(
        WarningKind::kTwoVoices,
        which + " has two voices; the listing plays the first alone");
  } else if (chosen.voices == BankVoices::kFourOperators) {
    warnings.emplace_back(WarningKind::kOpl3,
                          which +
                              " is of four operators, which only the OPL3 "
                              "plays; the listing plays its first two alone");
  }
  if (chosen.opl3_waveform) {
    warnings.emplace_back(WarningKind::kOpl3,
                          which +
                              " uses a waveform that only the OPL3 has (4 to "
                              "7); the listing gives it the nearest of the "
                              "OPL2's four");
  }
}

}  // namespace

Status ReadBankFile(const std::string& name, int number, Bank& bank) {
  FileSource file;
  Status read = file.Open(name, kBankRole);
  if (read.ok()) read = ReadBank(file, number, bank);
  return std::move(read).About(name);
}

Status Song::Open(SongFile& file, const SongSettings& settings) {
  Status opened = file.Open();
  if (opened.ok()) {
    file_ = &file.source;
    opened = ReadFormat(file.source, format_);
  }
  if (opened.ok() && is_midi()) opened = OpenMidiFile(file, settings);
  if (opened.ok() && !is_midi()) opened = ChooseCmfRecords(settings);
  if (opened.ok() && format_ == SongFormat::kCmf && settings.bank &&
      fitted(settings)) {
    opened = LendBank(settings);
  }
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
          .dynamics = dynamics(settings),
          .lent = lent_instruments(),
          .rhythm = settings.rhythm,
          .loop = settings.loop_marks ? loop_mark_ : settings.loop,
          .voices = settings.voices};
}

Status Song::LendBank(const SongSettings& settings) {
  if (Status read = OpenBank(settings); !read.ok()) return read;
  LentInstruments& lent = lent_.emplace();
  for (int p = 0; p < LentInstruments::kPrograms; ++p) {
    if (const BankInstrument* instrument = bank_.Melodic(p)) {
      lent.melodic[p] = instrument->registers;
    }
  }
  for (int key = 0; key < LentInstruments::kKeys; ++key) {
    if (const BankInstrument* drum = bank_.Drum(key)) {
      lent.drums[key] =
          LentInstruments::Drum{.registers = drum->registers,
                                .note = IntoNoteRange(drum->NoteFor(key))};
    }
  }
  return Status();
}

Status Song::OpenBank(const SongSettings& settings) {
  std::optional<std::string> bank = settings.bank;
  if (!bank) {
    bank = InstalledBank(settings.installed_banks);
    if (!bank) {
      return Status::Failure(
          kExitUsage,
          "a MIDI song needs the FM instruments to play it with: give "
          "--bank=FILE, a GENMIDI lump or a WAD file that holds one (Debian's "
          "freedoom package has /usr/share/games/doom/freedoom2.wad)");
    }
  }
  if (Status read = ReadBankFile(*bank, settings.bank_number, bank_);
      !read.ok()) {
    return read;
  }
  bank_description_ = BankDescription(*bank, bank_);
  if (!settings.bank) {
    installed_note_ =
        "no --bank given: the song plays with the bank " + bank_description_;
  }
  return Status();
}

Status Song::OpenMidiFile(SongFile& file, const SongSettings& settings) {
  // The song is read before the bank is opened: a broken song is told as
  // such whatever the bank. A stream is in memory already; a file is read
  // whole, and let go once the CMF song is written.
  std::vector<uint8_t> whole;
  std::span<const uint8_t> bytes = file.source.streamed();
  if (bytes.empty()) {
    if (Status read = ReadWhole(file.source, whole); !read.ok()) return read;
    bytes = whole;
  }
  if (Status read = ReadMidiFile(bytes, midi_file_); !read.ok()) return read;
  if (Status read = OpenBank(settings); !read.ok()) return read;
  if (Status chosen = ChooseMidiInstruments(settings); !chosen.ok()) {
    return chosen;
  }
  Status written = WriteAsCmf(
      bank_, settings.midi_clock, settings.dynamics,
      {.rhythm = settings.rhythm, .loop_marks = settings.loop_marks});
  midi_file_.bytes = {};
  return written;
}

Status Song::ChooseMidiInstruments(const SongSettings& settings) {
  chosen_origins_.assign(kMelodicPrograms, "");
  for (const InstrumentChoice& choice : settings.instruments) {
    if (choice.program >= kMelodicPrograms) {
      return Status::Failure(kExitUsage, ChoiceText(choice) +
                                             ": a MIDI song's programs are 0 "
                                             "to 127");
    }
    BankInstrument instrument;
    if (Status read =
            ReadChosen(choice, instrument, chosen_origins_[choice.program]);
        !read.ok()) {
      return read;
    }
    if (bank_.melodic.size() < kMelodicPrograms) {
      bank_.melodic.resize(kMelodicPrograms);
    }
    bank_.melodic[choice.program] = std::move(instrument);
  }
  return Status();
}

Status Song::ChooseCmfRecords(const SongSettings& settings) {
  if (settings.instruments.empty() || format_ != SongFormat::kCmf) {
    return Status();
  }
  std::vector<uint8_t> header;
  bool whole = false;
  if (Status read =
          ReadExactly(*file_, 0, kInstrumentCountField + 1, header, whole);
      !read.ok()) {
    return read;
  }
  const int count = whole ? header[kInstrumentCountField] : 0;
  const int64_t records = header[kInstrumentBlockOffsetField] |
                          header[kInstrumentBlockOffsetField + 1] << 8;
  record_origins_.assign(count, "the song's own record");
  chosen_.emplace(*file_);
  for (const InstrumentChoice& choice : settings.instruments) {
    if (choice.program >= count) {
      return Status::Failure(
          kExitUsage,
          ChoiceText(choice) + ": the song has " +
              Plural(count, "instrument record", "instrument records") +
              (count > 0 ? ", 0 to " + std::to_string(count - 1)
                         : std::string()));
    }
    // The record must lie in the file, as the conversion reads it.
    const int64_t at =
        records + int64_t{choice.program} * kInstrumentRecordSize;
    std::vector<uint8_t> record;
    if (Status read =
            ReadExactly(*file_, at, kInstrumentRecordSize, record, whole);
        !read.ok()) {
      return read;
    }
    if (!whole) {
      return Status::Failure(kExitNotConverted,
                             ChoiceText(choice) + ": the song's record " +
                                 std::to_string(choice.program) +
                                 " lies past the end of the file");
    }
    BankInstrument instrument;
    std::string& origin = record_origins_[choice.program];
    if (Status read = ReadChosen(choice, instrument, origin); !read.ok()) {
      return read;
    }
    AddChosenWarnings(origin, instrument, choice.program, warnings_);
    chosen_->Replace(at, instrument.registers);
  }
  return Status();
}

Status Song::OpenMidi(std::span<const uint8_t> bytes, const Bank& bank,
                      int ticks_per_second, bool dynamics,
                      const MidiSongOptions& options) {
  format_ = SongFormat::kMidi;
  chosen_origins_.assign(kMelodicPrograms, "");
  if (Status read = ReadMidiFile(bytes, midi_file_); !read.ok()) return read;
  return WriteAsCmf(bank, ticks_per_second, dynamics, options);
}

Status Song::WriteAsCmf(const Bank& bank, int ticks_per_second, bool dynamics,
                        const MidiSongOptions& options) {
  if (Status made =
          MakeMidiSong(midi_file_, bank, ticks_per_second, midi_, options);
      !made.ok()) {
    return made;
  }
  loop_mark_.reset();
  if (midi_.loop_start >= 0) {
    loop_mark_ = LoopPoint{.unit = LoopPoint::kTick, .count = midi_.loop_start};
  }
  warnings_ = MidiWarnings(midi_, bank, dynamics);
  memory_.emplace(midi_.cmf);
  record_origins_.clear();
  for (int slot : midi_.instruments) {
    const BankInstrument& instrument = *bank.Slot(slot);
    std::string origin;
    if (slot < kMelodicPrograms && !chosen_origins_[slot].empty()) {
      origin = chosen_origins_[slot];
    } else {
      origin = slot < kMelodicPrograms
                   ? "the bank's program " + std::to_string(slot)
                   : "the bank's drum of key " +
                         std::to_string(slot - kMelodicPrograms);
      if (!instrument.name.empty()) origin += ", \"" + instrument.name + "\"";
    }
    record_origins_.push_back(origin);
  }
  return Status();
}

std::string Song::title() {
  return is_midi() ? midi_file_.title : ReadCmfTitle(source());
}

}  // namespace cmf2inc
