#include "support/fixtures.h"

#include <gtest/gtest.h>

#include "cmf/cmf_header.h"
#include "cmf/input_stream.h"
#include "common/byte_sink.h"
#include "listing/listing_reader.h"

namespace cmf2inc {

void PrintTo(const Warning& warning, std::ostream* out) {
  *out << "[" << WarningKindNames(warning.kinds) << "] " << warning.text;
}

}  // namespace cmf2inc

namespace cmf2inc::testing {

namespace {

// Every listing a test produces is read back as a player would read it.
// The notes the listing plays, with the records of their instruments in the
// listing; a note whose program has no record plays whatever the player
// has.
std::vector<PlacedNote> PlacedNotes(
    const Converted& converted,
    std::span<const InstrumentRegisters> instruments) {
  std::vector<PlacedNote> placed;
  for (const SongNote& note : converted.notes) {
    if (!IsPlayed(note.fate) || note.listing_program >= instruments.size() ||
        note.drum >= 0) {
      continue;
    }
    placed.push_back({.voice = note.voice,
                      .step = note.start_step,
                      .record = instruments[note.listing_program]});
  }
  return placed;
}

void CheckListing(const Converted& converted,
                  std::span<const InstrumentRegisters> instruments,
                  const ListingStyle& style) {
  const ConversionResult& result = converted.result;
  if (result.outcome != ConversionResult::kCompleted) {
    EXPECT_EQ(converted.listing, "")
        << "a run that did not complete wrote listing text";
    return;
  }
  const ListingReading reading = ReadListing(converted.listing, style);
  std::vector<std::string> problems = reading.problems;
  if (problems.empty()) {
    problems = VoiceBlockProblems(reading.listing, result.voice_block,
                                  result.notes_started);
  }
  if (problems.empty()) {
    problems = SoundingProgramProblems(reading.listing, converted.score,
                                       result.voice_block);
  }
  if (problems.empty()) {
    problems = SoundingRecordProblems(reading.listing,
                                      PlacedNotes(converted, instruments));
  }
  if (problems.empty()) {
    std::vector<PlacedHit> hits;
    for (const SongNote& note : converted.notes) {
      if (note.drum >= 0 && IsPlayed(note.fate)) {
        hits.push_back({.step = note.start_step, .drum = note.drum});
      }
    }
    problems = DrumHitProblems(reading.listing, hits);
  }
  for (const std::string& problem : problems) {
    ADD_FAILURE() << "listing of " << reading.listing.input_name << ": "
                  << problem;
  }
}

}  // namespace

Converted ConvertBytes(const std::vector<uint8_t>& song,
                       const std::string& name, const ListingStyle& style,
                       const ConversionOptions& options) {
  static std::unique_ptr<Conversion> conversion = [] {
    std::unique_ptr<Conversion> made = Conversion::Create();
    made->KeepSongNotes(true);
    return made;
  }();
  MemorySource source(song);
  StringSink sink;
  Converted converted;
  converted.result = conversion->Run(source, name, style, sink, options);
  converted.notes = conversion->song_notes().notes();
  converted.listing = std::move(sink.text);
  converted.figures = conversion->figures();
  const std::span<const uint8_t> score = conversion->score();
  converted.score.assign(score.begin(), score.end());
  CheckListing(converted, conversion->listing_instruments(), style);
  return converted;
}

Converted FitBytes(const std::vector<uint8_t>& song,
                   const ListingStyle& style) {
  return ConvertBytes(song, "SONG.CMF", style, {.fit = true});
}

std::vector<std::string> ListingLines(const std::string& listing) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < listing.size()) {
    const size_t end = listing.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << listing.substr(start);
      break;
    }
    lines.push_back(listing.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos)
        << "stray line end in: " << line;
  }
  return lines;
}

std::vector<std::pair<int, int>> ReferenceStopWrites(const PlayerInput& input,
                                                     int64_t steps,
                                                     int64_t loops) {
  class Recorder : public OplRegisters {
   public:
    void Write(int reg, uint8_t value) override {
      writes.emplace_back(reg, value);
    }
    std::vector<std::pair<int, int>> writes;
  } recorder;
  ReferencePlayer player(input, recorder, loops);
  player.Start();
  for (int64_t step = 0; step < steps; ++step) player.Step();
  recorder.writes.clear();
  player.Stop();
  return recorder.writes;
}

}  // namespace cmf2inc::testing
