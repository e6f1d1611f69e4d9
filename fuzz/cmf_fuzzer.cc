// Feeds any bytes to the converter as a CMF file, by default, with --fit
// and with the listing's extensions (--rhythm, a loop point, --voices, as
// the bytes' length picks them), and checks what comes out:
// a completed run must give a listing that reads back soundly, with the
// instrument records copied as the file holds them; any other run must give
// no listing text at all, and the length the preview checks before it plays
// a listing must bound it as the score code does. Bytes that the song
// library tells to be a MIDI file are opened by it with a bank of the
// fuzzer's own, then converted as the programs convert a MIDI song, fitted:
// that listing must read back soundly too, with records that are the bank's
// first voices. A failed check aborts, which libFuzzer (and the
// corpus replay) reports as a crash.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "bank/bank_reader.h"
#include "cmf/cmf_header.h"
#include "cmf/input_stream.h"
#include "cmf/song_notes.h"
#include "common/byte_sink.h"
#include "conversion/conversion.h"
#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "listing/listing_style.h"
#include "score/song_length.h"
#include "song/song.h"
#include "song/song_format.h"

namespace {

using cmf2inc::ConversionResult;

[[noreturn]] void Fail(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "cmf_fuzzer: %s\n", problem.c_str());
  }
  std::abort();
}

// The instrument lines as the header promises them: the count at offset 36,
// records of 16 bytes from the word at offset 6. A record that reaches past
// the end of the file, and every one after it, reads as zeros.
std::vector<std::string> InstrumentProblems(
    std::span<const uint8_t> file,
    const std::vector<std::array<uint8_t, 11>>& instruments) {
  const size_t count = file.size() > 36 ? file[36] : 0;
  if (instruments.size() != count) {
    return {"the listing has " + std::to_string(instruments.size()) +
            " instruments, the header " + std::to_string(count)};
  }
  const size_t first = count > 0 ? file[6] | (file[7] << 8) : 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t start = first + 16 * i;
    for (size_t b = 0; b < 11; ++b) {
      const uint8_t expected = start + 16 <= file.size() ? file[start + b] : 0;
      if (instruments[i][b] != expected) {
        return {"instrument " + std::to_string(i) + " byte " +
                std::to_string(b) + " differs from the file"};
      }
    }
  }
  return {};
}

const cmf2inc::ListingSyntax* const kSyntaxes[] = {
    &cmf2inc::kMasmSyntax, &cmf2inc::kNasmSyntax, &cmf2inc::kGasSyntax,
    &cmf2inc::kCSyntax};

// The preview's length check, at the slowest and the fastest clocks: no
// listing lasts longer than the score code's last tick (rounded to its
// step), and the check's cap is exact to the second.
std::vector<std::string> LengthProblems(const cmf2inc::ParsedListing& listing) {
  using cmf2inc::kLastScoreTick;
  using cmf2inc::kTicksPerStep;
  const cmf2inc::PlayerInput input = cmf2inc::PlayerInputOf(listing);
  const cmf2inc::SongLength slowest = cmf2inc::LengthOf(input, 1);
  if (slowest.steps < 0 ||
      slowest.steps * kTicksPerStep > int64_t{kLastScoreTick} + kTicksPerStep) {
    return {"the listing lasts " + std::to_string(slowest.steps) +
            " steps, past the score code's last tick"};
  }
  for (const int clock : {1, 96, 65535}) {
    const cmf2inc::SongLength length = cmf2inc::LengthOf(input, clock);
    const int64_t ticks = length.steps * kTicksPerStep;
    const int64_t seconds = (ticks + clock - 1) / clock;  // rounded up
    if (!length.PlaysWithin(seconds) ||
        (seconds > 0 && length.PlaysWithin(seconds - 1))) {
      return {"the length check of " + std::to_string(length.steps) +
              " steps at " + std::to_string(clock) +
              " ticks a second is not exact at " + std::to_string(seconds) +
              " seconds"};
    }
  }
  return {};
}

bool IsUnhandledStatus(int status, bool fitted) {
  // 0: data bytes before any status byte. Fitted, key pressure, pitch
  // bends and system exclusive events are passed over.
  const bool passed_over = (status >= 0xA0 && status <= 0xAF) ||
                           (status >= 0xE0 && status <= 0xEF) ||
                           status == 0xF0 || status == 0xF7;
  return status == 0 || (status >= 0xF0 && status <= 0xFE && !passed_over) ||
         (!fitted && passed_over);
}

// Instrument i's record begins with i; some are fixed, some move octaves.
// Programs 16, 33, ... and drum keys outside 35 to 81 are empty.
cmf2inc::Bank FuzzBank() {
  cmf2inc::Bank bank;
  bank.melodic.resize(cmf2inc::kMelodicPrograms);
  for (int slot = 0; slot < cmf2inc::Bank::kSlots; ++slot) {
    const int key = slot - cmf2inc::kMelodicPrograms;
    if (key < 0 ? slot % 17 == 16 : key < 35 || key > 81) continue;
    cmf2inc::BankInstrument instrument;
    instrument.registers.fill(static_cast<uint8_t>(slot));
    instrument.fixed_pitch = slot % 5 == 0;
    instrument.fixed_note = static_cast<uint8_t>(slot * 37);
    instrument.note_offset = static_cast<int16_t>((slot % 7 - 3) * 20);
    (key < 0 ? bank.melodic[slot] : bank.percussion[key]) = instrument;
  }
  return bank;
}

// What the fuzzer's bank lends a fitted CMF song (--bank): every program
// the record 0xB1 ..., every drum key of 35 to 81 the record 0xD7 ... at a
// note of its key's.
const cmf2inc::LentInstruments& FuzzerLent() {
  static const cmf2inc::LentInstruments lent = [] {
    cmf2inc::LentInstruments made;
    cmf2inc::InstrumentRegisters melodic, drum;
    melodic.fill(0xB1);
    drum.fill(0xD7);
    for (auto& program : made.melodic) program = melodic;
    for (int key = 35; key <= 81; ++key) {
      made.drums[key] = cmf2inc::LentInstruments::Drum{
          .registers = drum, .note = static_cast<uint8_t>(key + 10)};
    }
    return made;
  }();
  return lent;
}

// A fitted listing holds the records of the programs it keeps, each one of
// the song's or, with `lent`, of the bank's: the replay of every note
// against its record checks the rest.
std::vector<std::string> FittedInstrumentProblems(
    const cmf2inc::CmfHeader& header,
    const std::vector<std::array<uint8_t, 11>>& instruments,
    const cmf2inc::LentInstruments* lent = nullptr) {
  if (instruments.size() > 15)
    return {
        "a fitted listing with more than 15 "
        "instruments"};
  const auto records = header.instrument_records();
  for (const auto& instrument : instruments) {
    const bool bank_record =
        lent != nullptr && (instrument == *lent->melodic[0] ||
                            instrument == lent->drums[35]->registers);
    if (!bank_record && std::find(records.begin(), records.end(), instrument) ==
                            records.end()) {
      return {"a fitted listing's instrument is none of the song's"};
    }
  }
  return {};
}

// The notes the listing plays, with the records of their instruments.
std::vector<cmf2inc::PlacedNote> PlacedNotes(
    const cmf2inc::SongNoteLog& log,
    std::span<const cmf2inc::InstrumentRegisters> instruments) {
  std::vector<cmf2inc::PlacedNote> placed;
  for (const cmf2inc::SongNote& note : log.notes()) {
    if (!cmf2inc::IsPlayed(note.fate) ||
        note.listing_program >= instruments.size() || note.drum >= 0) {
      continue;
    }
    placed.push_back({.voice = note.voice,
                      .step = note.start_step,
                      .record = instruments[note.listing_program]});
  }
  return placed;
}

// What reading the listing back finds wrong: its own problems, a voice in
// the wrong block, a note that sounds with another program or record.
std::vector<std::string> ListingProblems(
    const cmf2inc::Conversion& conversion, const ConversionResult& result,
    const cmf2inc::ListingReading& reading) {
  if (!reading.problems.empty()) return reading.problems;
  std::vector<std::string> problems = cmf2inc::VoiceBlockProblems(
      reading.listing, result.voice_block, result.notes_started);
  if (!problems.empty()) return problems;
  problems = cmf2inc::SoundingProgramProblems(
      reading.listing, conversion.score(), result.voice_block);
  if (!problems.empty()) return problems;
  problems = cmf2inc::SoundingRecordProblems(
      reading.listing,
      PlacedNotes(conversion.song_notes(), conversion.listing_instruments()));
  if (!problems.empty()) return problems;
  std::vector<cmf2inc::PlacedHit> hits;
  for (const cmf2inc::SongNote& note : conversion.song_notes().notes()) {
    if (note.drum >= 0 && cmf2inc::IsPlayed(note.fate)) {
      hits.push_back({.step = note.start_step, .drum = note.drum});
    }
  }
  return cmf2inc::DrumHitProblems(reading.listing, hits);
}

// The extensions the bytes' length picks: --rhythm for every other length,
// a loop point at a step or in seconds, a set of voices (of 0 to 5 with
// --rhythm).
cmf2inc::ConversionOptions ExtensionsFor(size_t size) {
  cmf2inc::ConversionOptions options;
  options.rhythm = size % 2 == 1;
  options.loop =
      size % 3 == 0
          ? cmf2inc::LoopPoint{.count = static_cast<int64_t>(size % 61)}
          : cmf2inc::LoopPoint{
                .unit = cmf2inc::LoopPoint::kMicroseconds,
                .count = static_cast<int64_t>(size % 7) * 300000};
  const auto voices = static_cast<uint16_t>(
      1 + size * 37 % (options.rhythm ? 0x3F : cmf2inc::kAllVoicesMask));
  if (size % 5 != 0) options.voices = voices;
  return options;
}

// A listing with the extensions reads back with them: the drums' table and
// hits, the loop's step and labels, the voices.
std::vector<std::string> ExtensionProblems(
    const ConversionResult& result, const cmf2inc::ConversionOptions& options,
    const cmf2inc::ParsedListing& listing) {
  if (listing.rhythm.has_value() != result.drums.drums ||
      (listing.rhythm && !options.rhythm)) {
    return {"the drums' table is not where the drums are"};
  }
  if (listing.loop_step != (options.loop
                                ? std::optional<int32_t>(result.loop_step)
                                : std::nullopt)) {
    return {"the loop step is not the one converted"};
  }
  if (listing.voices != options.voices.value_or(cmf2inc::kAllVoicesMask)) {
    return {"the voices are not those asked for"};
  }
  return {};
}

// A MIDI file is refused with 65 and a reason, or converts, as a MIDI song
// is converted, into a listing whose records are bank instruments' first
// voices.
void CheckMidi(std::span<const uint8_t> file, cmf2inc::Conversion& conversion,
               const cmf2inc::ListingStyle& style) {
  static const cmf2inc::Bank bank = FuzzBank();
  cmf2inc::Song song;
  const int clock = 32 + static_cast<int>(file.size() % 300);
  const cmf2inc::MidiSongOptions midi_options = {
      .rhythm = file.size() % 2 == 1, .loop_marks = file.size() % 3 == 0};
  if (const cmf2inc::Status opened =
          song.OpenMidi(file, bank, clock, /*dynamics=*/true, midi_options);
      !opened.ok()) {
    if (opened.exit_status() != cmf2inc::kExitNotConverted ||
        opened.reason().empty()) {
      Fail({"a MIDI file refused without status 65 and a reason"});
    }
    return;
  }
  cmf2inc::StringSink sink;
  cmf2inc::SongSettings settings;
  settings.rhythm = midi_options.rhythm;
  settings.loop_marks = midi_options.loop_marks;
  const ConversionResult result = conversion.Run(
      song.source(), "FUZZ.MID", style, sink, song.ConversionFor(settings));
  // A loop mark at the song's end (or a loop end alone at its start) loops
  // nothing.
  if (result.outcome == ConversionResult::kLoopPastEnd) {
    if (!sink.text.empty()) Fail({"a run that did not complete wrote text"});
    return;
  }
  if (result.outcome != ConversionResult::kCompleted) {
    Fail({"the CMF song written of a MIDI song stopped the run"});
  }
  const cmf2inc::ListingReading reading =
      cmf2inc::ReadListing(sink.text, style);
  std::vector<std::string> problems =
      ListingProblems(conversion, result, reading);
  if (!problems.empty()) Fail(problems);
  problems = FittedInstrumentProblems(conversion.header(),
                                      reading.listing.instruments);
  if (!problems.empty()) Fail(problems);
  const auto records = conversion.header().instrument_records();
  const std::vector<int>& instruments = song.midi().instruments;
  if (song.midi().rhythm != result.drums.drums) {
    Fail({"the MIDI song's drums are not the listing's"});
  }
  if (records.size() != instruments.size()) {
    Fail({"the CMF song's records are not the MIDI song's instruments"});
  }
  for (size_t p = 0; p < records.size(); ++p) {
    if (records[p] != bank.Slot(instruments[p])->registers) {
      Fail({"record " + std::to_string(p) + " is not its bank instrument"});
    }
  }
}

// A format 0 MIDI file of one note of every program but the last, then of
// every drum key: 255 instruments, all a CMF song holds.
std::vector<uint8_t> EveryInstrumentSong() {
  std::vector<uint8_t> events;
  for (int slot = 0; slot < cmf2inc::Bank::kSlots; ++slot) {
    if (slot == cmf2inc::kMelodicPrograms - 1) continue;
    const bool drum = slot >= cmf2inc::kMelodicPrograms;
    const uint8_t key = static_cast<uint8_t>(drum ? slot - 128 : 60);
    if (!drum)
      events.insert(events.end(), {0, 0xC0, static_cast<uint8_t>(slot)});
    const uint8_t channel = drum ? 9 : 0;
    events.insert(events.end(),
                  {0, static_cast<uint8_t>(0x90 | channel), key, 100, 1,
                   static_cast<uint8_t>(0x80 | channel), key, 0});
  }
  events.insert(events.end(), {0, 0xFF, 0x2F, 0});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0,  0,   0,   6,   0,
                               0,   0,   1,   0,   96, 'M', 'T', 'r', 'k'};
  const uint32_t length = static_cast<uint32_t>(events.size());
  for (int shift : {24, 16, 8, 0}) file.push_back(length >> shift & 0xFF);
  file.insert(file.end(), events.begin(), events.end());
  return file;
}

// Any bytes as a bank: refused with 65 and a reason, or a bank that gives
// every voice something an OPL2 plays (no OPL3 waveform is left) and a MIDI
// song of all its instruments the records it holds.
void CheckBank(std::span<const uint8_t> file) {
  cmf2inc::MemorySource source(file);
  cmf2inc::Bank bank;
  const cmf2inc::Status read =
      cmf2inc::ReadBank(source, static_cast<int>(file.size() % 2), bank);
  if (!read.ok()) {
    if (read.exit_status() != cmf2inc::kExitNotConverted ||
        read.reason().empty()) {
      Fail({"a bank refused without status 65 and a reason"});
    }
    return;
  }
  for (int slot = 0; slot < cmf2inc::Bank::kSlots; ++slot) {
    const cmf2inc::BankInstrument* instrument = bank.Slot(slot);
    if (instrument == nullptr) continue;
    for (size_t wave : {size_t{8}, size_t{9}}) {
      const uint8_t byte = instrument->registers[wave];
      if (byte >= 4 && byte <= 7) Fail({"a bank left an OPL3 waveform"});
    }
  }
  static const std::vector<uint8_t> midi = EveryInstrumentSong();
  cmf2inc::Song song;
  if (const cmf2inc::Status opened = song.OpenMidi(midi, bank, 140);
      !opened.ok()) {
    Fail({"a bank's song of every instrument was refused"});
  }
  const std::vector<uint8_t>& cmf = song.midi().cmf;
  const std::vector<int>& instruments = song.midi().instruments;
  for (size_t p = 0; p < instruments.size(); ++p) {
    const auto& registers = bank.Slot(instruments[p])->registers;
    if (!std::equal(registers.begin(), registers.end(),
                    cmf.begin() + 40 + 16 * p)) {
      Fail({"a bank's record " + std::to_string(p) + " is not its instrument"});
    }
  }
}

// The converter's own run keeps no log, so pass 1 takes the plain run's
// loop of its own: it must end as the logged run did, with the same text.
void CheckPlainRun(std::span<const uint8_t> file,
                   const cmf2inc::ListingStyle& style,
                   const ConversionResult& logged,
                   const std::string& logged_text) {
  static const std::unique_ptr<cmf2inc::Conversion> plain =
      cmf2inc::Conversion::Create();
  cmf2inc::MemorySource source(file);
  cmf2inc::StringSink sink;
  const ConversionResult result = plain->Run(source, "FUZZ.CMF", style, sink);
  if (result.outcome != logged.outcome || result.offset != logged.offset ||
      result.tick != logged.tick || result.status != logged.status ||
      result.ended_inside_event != logged.ended_inside_event ||
      sink.text != logged_text) {
    Fail({"the plain run ended otherwise than the logged one"});
  }
}

// The bytes as a CMF song converted with the listing's extensions.
void CheckExtensions(std::span<const uint8_t> file) {
  static const std::unique_ptr<cmf2inc::Conversion> conversion = [] {
    std::unique_ptr<cmf2inc::Conversion> made = cmf2inc::Conversion::Create();
    made->KeepSongNotes(true);
    return made;
  }();
  if (cmf2inc::FormatOf(file) == cmf2inc::SongFormat::kMidi) return;
  cmf2inc::ListingStyle style;
  style.syntax = kSyntaxes[file.size() / 2 % std::size(kSyntaxes)];
  style.releases = file.size() % 8 < 4;
  const cmf2inc::ConversionOptions options = ExtensionsFor(file.size());
  cmf2inc::MemorySource source(file);
  cmf2inc::StringSink sink;
  const ConversionResult result =
      conversion->Run(source, "FUZZ.CMF", style, sink, options);
  if (result.outcome != ConversionResult::kCompleted) {
    if (!sink.text.empty()) Fail({"a run that did not complete wrote text"});
    return;
  }
  const cmf2inc::ListingReading reading =
      cmf2inc::ReadListing(sink.text, style);
  std::vector<std::string> problems =
      ListingProblems(*conversion, result, reading);
  if (!problems.empty()) Fail(problems);
  problems = ExtensionProblems(result, options, reading.listing);
  if (!problems.empty()) Fail(problems);
}

void Check(std::span<const uint8_t> file, bool fit) {
  static const std::unique_ptr<cmf2inc::Conversion> conversion = [] {
    std::unique_ptr<cmf2inc::Conversion> made = cmf2inc::Conversion::Create();
    made->KeepSongNotes(true);
    return made;
  }();
  const size_t size = file.size();
  cmf2inc::MemorySource source(file);
  cmf2inc::StringSink sink;
  // The file's length picks the syntax, so every syntax is read back.
  cmf2inc::ListingStyle style;
  style.syntax = kSyntaxes[size % std::size(kSyntaxes)];
  style.clock_symbol = size % 2 == 0;
  style.releases = size % 4 < 2;
  const cmf2inc::SongFormat format = cmf2inc::FormatOf(file);
  if (format == cmf2inc::SongFormat::kMidi) {
    if (fit) CheckMidi(file, *conversion, style);
    return;
  }
  // Fitted, the length picks the volumes too, and whether a bank lends
  // its instruments.
  const cmf2inc::LentInstruments* lent =
      fit && size % 3 == 0 ? &FuzzerLent() : nullptr;
  const ConversionResult result = conversion->Run(
      source, "FUZZ.CMF", style, sink,
      {.fit = fit,
       .dynamics = fit && size % 8 >= 4 ? cmf2inc::VelocityCurve::kCmfDriver
                                        : cmf2inc::VelocityCurve::kNone,
       .lent = lent});
  if (!fit) CheckPlainRun(file, style, result, sink.text);

  const bool signed_song = format == cmf2inc::SongFormat::kCmf;
  if (signed_song == (result.outcome == ConversionResult::kNotASong)) {
    Fail({"the signature check is wrong"});
  }
  if (result.outcome != ConversionResult::kCompleted) {
    if (!sink.text.empty()) Fail({"a run that did not complete wrote text"});
    if (result.outcome == ConversionResult::kUnhandledEvent &&
        !IsUnhandledStatus(result.status, fit)) {
      Fail({"status " + std::to_string(result.status) + " stopped the run"});
    }
    if (fit && (result.outcome == ConversionResult::kScoreFull ||
                result.outcome == ConversionResult::kTimeLimit)) {
      Fail({"a fitted song was refused as too long"});
    }
    return;
  }

  const cmf2inc::ListingReading reading =
      cmf2inc::ReadListing(sink.text, style);
  const std::vector<std::string> problems =
      ListingProblems(*conversion, result, reading);
  if (!problems.empty()) Fail(problems);
  const std::vector<std::string> instrument_problems =
      fit ? FittedInstrumentProblems(conversion->header(),
                                     reading.listing.instruments, lent)
          : InstrumentProblems(file, reading.listing.instruments);
  if (!instrument_problems.empty()) Fail(instrument_problems);
  const std::vector<std::string> length_problems =
      LengthProblems(reading.listing);
  if (!length_problems.empty()) Fail(length_problems);
  if (fit) {
    for (int voice = 0; voice < cmf2inc::kVoiceCount; ++voice) {
      if (result.notes_started[voice] > 0 &&
          result.voice_block[voice] >= cmf2inc::kBlockCount) {
        Fail({"a fitted listing has a voice in no block"});
      }
    }
  }
}

}  // namespace

// Every input is converted three times, by default, with --fit and with
// the extensions, and read as a bank.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  Check(file, /*fit=*/false);
  Check(file, /*fit=*/true);
  CheckExtensions(file);
  CheckBank(file);
  return 0;
}
