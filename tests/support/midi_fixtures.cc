#include "support/midi_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <tuple>

#include "bank/bank_reader.h"
#include "listing/listing_reader.h"
#include "midi/midi_file.h"
#include "support/run_program.h"

namespace cmf2inc::testing {

Bank BankOf(const std::vector<uint8_t>& bytes) {
  Bank bank;
  MemorySource source(bytes);
  const Status read = ReadBank(source, 0, bank);
  EXPECT_TRUE(read.ok()) << read.reason();
  return bank;
}

ConvertedMidi ConvertMidi(const std::vector<uint8_t>& midi, const Bank& bank,
                          const ListingStyle& style, int ticks_per_second,
                          const MidiSongOptions& options) {
  ConvertedMidi converted;
  MidiFile file;
  const Status read = ReadMidiFile(midi, file);
  EXPECT_TRUE(read.ok()) << read.reason();
  const Status made =
      MakeMidiSong(file, bank, ticks_per_second, converted.song, options);
  EXPECT_TRUE(made.ok()) << made.reason();
  ConversionOptions conversion = {.fit = true, .rhythm = options.rhythm};
  if (converted.song.loop_start >= 0) {
    conversion.loop =
        LoopPoint{.unit = LoopPoint::kTick, .count = converted.song.loop_start};
  }
  converted.converted =
      ConvertBytes(converted.song.cmf, "SONG.MID", style, conversion);
  return converted;
}

std::vector<CmfNote> NotesOf(const MidiSong& song) {
  const std::vector<uint8_t>& bytes = song.cmf;
  std::vector<CmfNote> notes;
  if (bytes.size() < 10) {
    ADD_FAILURE() << "no CMF header";
    return notes;
  }
  std::array<int, 16> program{};
  for (int c = 0; c < 16; ++c) program[c] = c;
  std::map<std::pair<int, int>, size_t> sounding;  // channel, note
  int64_t tick = 0;
  for (size_t at = bytes[8] | bytes[9] << 8; at < bytes.size();) {
    uint64_t delta = 0;
    while (at < bytes.size() && bytes[at] & 0x80) {
      delta = delta << 7 | (bytes[at++] & 0x7F);
    }
    if (at + 2 >= bytes.size()) break;
    delta = delta << 7 | bytes[at++];
    tick += static_cast<int64_t>(delta);
    const int status = bytes[at++];
    const int channel = status & 0x0F;
    if (status == 0xFF && bytes[at] == 0x2F) break;
    if ((status & 0xF0) == 0xC0) {
      program[channel] = bytes[at++];
      continue;
    }
    if (status == 0xB0 && bytes[at] == 0x67) {  // rhythm mode
      at += 2;
      continue;
    }
    const int note = bytes[at];
    at += 2;
    if ((status & 0xF0) == 0x90) {
      sounding[{channel, note}] = notes.size();
      const int p = program[channel];
      notes.push_back({tick, -1, channel, note, p,
                       p < static_cast<int>(song.instruments.size())
                           ? song.instruments[p]
                           : -1});
    } else if ((status & 0xF0) == 0x80) {
      const auto found = sounding.find({channel, note});
      if (found != sounding.end()) notes[found->second].end = tick;
      sounding.erase({channel, note});
    } else {
      ADD_FAILURE() << "status 0x" << std::hex << status;
      break;
    }
  }
  return notes;
}

std::vector<std::string> MidiNoteProblems(const ConvertedMidi& converted,
                                          const Bank& bank) {
  std::vector<std::string> problems;
  const ListingReading reading = ReadListing(converted.converted.listing);
  const ParsedListing& listing = reading.listing;
  // In rhythm mode the drums' records are the drums' table's, not
  // instruments the notes load.
  std::vector<int> instruments;
  for (const int slot : converted.song.instruments) {
    if (!converted.song.rhythm || slot < kMelodicPrograms) {
      instruments.push_back(slot);
    }
  }
  if (listing.instruments.size() != instruments.size()) {
    problems.push_back(
        "the listing holds " + std::to_string(listing.instruments.size()) +
        " records for " + std::to_string(instruments.size()) + " instruments");
    return problems;
  }
  for (size_t p = 0; p < instruments.size(); ++p) {
    if (listing.instruments[p] != bank.Slot(instruments[p])->registers) {
      problems.push_back("record " + std::to_string(p) +
                         " is not the first voice of bank instrument " +
                         std::to_string(instruments[p]));
    }
  }
  // The notes that may sound at each step, with the bank instrument each.
  std::multimap<std::pair<int64_t, int>, int> expected;
  for (const CmfNote& note : NotesOf(converted.song)) {
    const int64_t step = (note.start + 3) / kTicksPerStep;
    expected.insert({{step, note.note}, note.instrument});
  }
  for (int block = 0; block < kBlockCount; ++block) {
    std::array<int, kVoiceCount> program{};
    for (int v = 0; v < kVoiceCount; ++v) program[v] = v;
    const std::vector<uint8_t>& bytes = listing.blocks[block].bytes;
    int64_t step = 0;
    for (size_t at = 0; at < bytes.size();) {
      const ScoreCode code =
          DecodeCode(std::span<const uint8_t>(bytes).subspan(at));
      if (code.length == 0) break;
      at += code.length;
      if (code.kind == CodeKind::kWait) step += code.steps;
      if (code.kind != CodeKind::kVoiceEvent) continue;
      if (code.selector != kKeepProgram) {
        program[code.voice] = code.selector - 1;
      }
      const int note = code.note & 0x7F;
      const int p = program[code.voice];
      bool found = false;
      const auto [first, last] = expected.equal_range({step, note});
      for (auto it = first; it != last && !found; ++it) {
        found = p < static_cast<int>(listing.instruments.size()) &&
                listing.instruments[p] == bank.Slot(it->second)->registers;
      }
      if (!found) {
        problems.push_back(
            "block " + std::to_string(block) + ", step " +
            std::to_string(step) + ": voice " + std::to_string(code.voice) +
            " plays note " + std::to_string(note) + " on program " +
            std::to_string(p) + ", which no MIDI note of that step is");
      }
    }
  }
  return problems;
}

int ListingNotes(const std::string& listing, const ListingStyle& style) {
  const ListingReading reading = ReadListing(listing, style);
  int notes = 0;
  for (const ListingBlock& block : reading.listing.blocks) {
    for (int events : block.voice_events) notes += events;
  }
  return notes;
}

}  // namespace cmf2inc::testing
