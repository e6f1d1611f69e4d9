// Feeds any bytes to the converter as a CMF file and checks what comes out:
// a completed run must give a listing that reads back soundly, with the
// instrument records copied as the file holds them; any other run must give
// no listing text at all. Bytes that begin with "MThd" are read as a MIDI
// file and made a CMF song with a bank of the fuzzer's own first: that
// listing must read back soundly too, with the bank's first voices as its
// records. A failed check aborts, which libFuzzer (and the
// corpus replay) reports as a crash.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "listing/listing_reader.h"
#include "midi/midi_file.h"
#include "midi/midi_song.h"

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

const cmf2inc::AssemblerSyntax* const kSyntaxes[] = {
    &cmf2inc::kMasmSyntax, &cmf2inc::kNasmSyntax, &cmf2inc::kGasSyntax};

bool IsUnhandledStatus(int status) {
  // 0: data bytes before any status byte.
  return status == 0 || (status >= 0xA0 && status <= 0xAF) ||
         (status >= 0xE0 && status <= 0xFE);
}

// Instrument i's record begins with i; some are fixed, some move octaves.
cmf2inc::GenMidiBank FuzzBank() {
  cmf2inc::GenMidiBank bank;
  for (int i = 0; i < cmf2inc::kBankInstruments; ++i) {
    cmf2inc::BankInstrument& instrument = bank.instruments[i];
    instrument.registers.fill(static_cast<uint8_t>(i));
    instrument.fixed_pitch = i % 5 == 0;
    instrument.fixed_note = static_cast<uint8_t>(i * 37);
    instrument.base_note_offset = static_cast<int16_t>((i % 7 - 3) * 20);
  }
  return bank;
}

std::vector<std::string> ListingProblems(
    const cmf2inc::Conversion& conversion, const ConversionResult& result,
    const cmf2inc::ListingReading& reading) {
  if (!reading.problems.empty()) return reading.problems;
  std::vector<std::string> problems = cmf2inc::VoiceBlockProblems(
      reading.listing, result.voice_program, result.notes_started);
  if (!problems.empty()) return problems;
  return cmf2inc::SoundingProgramProblems(reading.listing, conversion.score(),
                                          result.voice_program);
}

// A MIDI file is refused with 65 and a reason, or converts into a listing
// whose records are the bank's first voices in the song's program order.
void CheckMidi(std::span<const uint8_t> file, cmf2inc::Conversion& conversion,
               const cmf2inc::ListingStyle& style) {
  static const cmf2inc::GenMidiBank bank = FuzzBank();
  const auto refused = [](const cmf2inc::Status& status) {
    if (status.ok()) return false;
    if (status.exit_status() != cmf2inc::kExitNotConverted ||
        status.reason().empty()) {
      Fail({"a MIDI file refused without status 65 and a reason"});
    }
    return true;
  };
  cmf2inc::MidiFile midi;
  if (refused(cmf2inc::ReadMidiFile(file, midi))) return;
  cmf2inc::MidiSong song;
  const int clock = 32 + static_cast<int>(file.size() % 300);
  if (refused(cmf2inc::MakeMidiSong(midi, bank, clock, song))) return;
  cmf2inc::MemorySource source(song.cmf);
  cmf2inc::StringSink sink;
  const ConversionResult result =
      conversion.Run(source, "FUZZ.MID", style, sink);
  if (result.outcome == ConversionResult::kScoreFull) return;
  if (result.outcome != ConversionResult::kCompleted) {
    Fail({"a MIDI song's CMF song stopped the run"});
  }
  const cmf2inc::ListingReading reading =
      cmf2inc::ReadListing(sink.text, style);
  const std::vector<std::string> problems =
      ListingProblems(conversion, result, reading);
  if (!problems.empty()) Fail(problems);
  const auto& records = reading.listing.instruments;
  if (records.size() != song.instruments.size()) {
    Fail({"the listing's records are not the song's instruments"});
  }
  for (size_t p = 0; p < records.size(); ++p) {
    if (records[p] != bank.instruments[song.instruments[p]].registers) {
      Fail({"record " + std::to_string(p) + " is not its bank instrument"});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<cmf2inc::Conversion> conversion =
      cmf2inc::Conversion::Create();
  const std::span<const uint8_t> file(data, size);
  cmf2inc::MemorySource source(file);
  cmf2inc::StringSink sink;
  // The file's length picks the syntax, so every syntax is read back.
  cmf2inc::ListingStyle style;
  style.syntax = kSyntaxes[size % 3];
  style.clock_symbol = size % 2 == 0;
  style.releases = size % 4 < 2;
  if (size >= 4 && std::memcmp(data, "MThd", 4) == 0) {
    CheckMidi(file, *conversion, style);
    return 0;
  }
  const ConversionResult result =
      conversion->Run(source, "FUZZ.CMF", style, sink);

  const bool signed_song = size >= 4 && std::memcmp(data, "CTMF", 4) == 0;
  if (signed_song == (result.outcome == ConversionResult::kNotASong)) {
    Fail({"the signature check is wrong"});
  }
  if (result.outcome != ConversionResult::kCompleted) {
    if (!sink.text.empty()) Fail({"a run that did not complete wrote text"});
    if (result.outcome == ConversionResult::kUnhandledEvent &&
        !IsUnhandledStatus(result.status)) {
      Fail({"status " + std::to_string(result.status) +
            " stopped the run"});
    }
    return 0;
  }

  const cmf2inc::ListingReading reading =
      cmf2inc::ReadListing(sink.text, style);
  const std::vector<std::string> problems =
      ListingProblems(*conversion, result, reading);
  if (!problems.empty()) Fail(problems);
  const std::vector<std::string> instrument_problems =
      InstrumentProblems(file, reading.listing.instruments);
  if (!instrument_problems.empty()) Fail(instrument_problems);
  return 0;
}
