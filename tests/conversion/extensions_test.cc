// The listing's extensions as the conversion makes them: the drums of
// --rhythm, a loop point, the voices of --voices. The fixture reads every
// listing back as a player would, down to each drum hit at its step and each
// voice's first note after the loop loading its program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmf/channel_names.h"
#include "conversion/conversion.h"
#include "conversion/conversion_messages.h"
#include "listing/listing_reader.h"
#include "support/fixtures.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::ConvertBytes;
using testing::ListingLines;
using Lines = std::vector<std::string>;

// A song writer with `count` instruments, record i holding the bytes i.
CmfSongWriter WithInstruments(int count) {
  CmfSongWriter song;
  for (int i = 0; i < count; ++i) {
    const auto b = static_cast<uint8_t>(i);
    song.Instrument({b, b, b, b, b, b, b, b, b, b, b});
  }
  return song;
}

InstrumentRegisters Record(uint8_t b) {
  return {b, b, b, b, b, b, b, b, b, b, b};
}

std::string AllWarnings(const testing::Converted& converted) {
  std::string text;
  for (const Warning& warning : Warnings(converted.result, converted.figures,
                                         SymbolNames(), kNoDrumChannel)) {
    text += warning.text + "\n";
  }
  return text;
}

testing::Converted Convert(const std::vector<uint8_t>& song,
                           const ConversionOptions& options,
                           const ListingStyle& style = ListingStyle()) {
  return ConvertBytes(song, "SONG.CMF", style, options);
}

ParsedListing Read(const testing::Converted& converted) {
  return ReadListing(converted.listing).listing;
}

int NotesWith(const testing::Converted& converted, NoteFate fate) {
  return static_cast<int>(std::count_if(
      converted.notes.begin(), converted.notes.end(),
      [fate](const SongNote& note) { return note.fate == fate; }));
}

// Eight melodic channels at once, and in rhythm mode each drum: its own
// record (8 to 11) but the cymbal's (program 14, which has none: it plays
// record 14 mod 12, 2, as a CMF player plays it); the snare once off its
// note and once on another program.
std::vector<uint8_t> DrumsSong() {
  CmfSongWriter song = WithInstruments(12);
  song.Controller(0, 0, 0x67, 1)
      .Program(0, 11, 8)
      .Program(0, 12, 9)
      .Program(0, 13, 10)
      .Program(0, 15, 11);
  for (int c = 0; c < 8; ++c) song.NoteOn(0, c, 60 + c);
  song.NoteOn(0, 11, 36)
      .NoteOn(0, 15, 42)
      .NoteOn(12, 12, 38)
      .NoteOn(0, 14, 49)
      .NoteOn(12, 12, 40)
      .NoteOn(0, 13, 45)
      .Program(6, 12, 3)
      .NoteOn(6, 12, 38);
  return song.EndOfTrack(12).Bytes();
}

TEST(RhythmTest, HitsTheDrumsAndPlaysTheNotesOnVoicesZeroToFive) {
  const auto converted = Convert(DrumsSong(), {.rhythm = true});
  ASSERT_EQ(converted.result.outcome, ConversionResult::kCompleted);
  const ParsedListing listing = Read(converted);
  ASSERT_TRUE(listing.rhythm.has_value());
  EXPECT_EQ(listing.rhythm->records,
            (std::array<InstrumentRegisters, kDrumCount>{
                Record(8), Record(9), Record(10), Record(2), Record(11)}));
  EXPECT_EQ(listing.rhythm->notes,
            (std::array<uint8_t, kDrumCount>{36, 38, 45, 49, 42}));
  // Bass drum and hi-hat, the snare and the cymbal, the snare and the tom,
  // the snare.
  std::vector<uint8_t> hits;
  for (const uint8_t byte : listing.blocks[0].bytes) {
    if (IsDrumHit(byte)) hits.push_back(byte);
  }
  EXPECT_EQ(hits, (std::vector<uint8_t>{0xB1, 0xAA, 0xAC, 0xA8}));
  for (const ListingBlock& block : listing.blocks) {
    for (int voice = kFirstDrumVoice; voice < kVoiceCount; ++voice) {
      EXPECT_EQ(block.voice_events[voice], 0) << voice;
    }
  }
  // Six voices for eight notes: the last two replace notes in their step.
  EXPECT_EQ(NotesWith(converted, NoteFate::kReplacedInItsStep), 2);
  const RhythmChanges& drums = converted.result.drums;
  EXPECT_TRUE(drums.drums);
  EXPECT_EQ(drums.hits, (std::array<int64_t, kDrumCount>{1, 3, 1, 1, 1}));
  EXPECT_EQ(AllWarnings(converted),
            "channel 13 (the snare): 1 drum note on another note than its "
            "most used, 38, hit at 38: a drum has one pitch\n"
            "channel 13 (the snare): 1 drum note on another program than 9, "
            "its program at its first drum note, hit with that one's record: "
            "a drum has one record\n"
            "channel 15 (the cymbal): program 14, its program at its first "
            "drum note, has no record in the song: the drum plays record 2, "
            "the program modulo the song's 12 records, as a CMF player plays "
            "it\n");
  // Each data row with voice columns has the drums' tenth column (the
  // tables' rows join their bytes with a comma and a blank).
  for (const std::string& line : ListingLines(converted.listing)) {
    if (line.starts_with("    DB ") && line.size() > 16 &&
        line.find(", ") == std::string::npos) {
      EXPECT_EQ(line.size(), 156u) << line;
    }
  }
}

TEST(RhythmTest, SongWithoutDrumsGetsTheFitListingAndAWarning) {
  std::vector<uint8_t> song = WithInstruments(12)
                                  .NoteOn(0, 0, 60)
                                  .NoteOn(0, 11, 36)  // rhythm mode is off
                                  .NoteOn(6, 1, 62)
                                  .EndOfTrack(6)
                                  .Bytes();
  const auto rhythm = Convert(song, {.rhythm = true});
  const auto fitted = Convert(song, {.fit = true});
  EXPECT_EQ(rhythm.listing, fitted.listing);
  EXPECT_FALSE(Read(rhythm).rhythm.has_value());
  EXPECT_EQ(AllWarnings(rhythm),
            "--rhythm changes nothing: the song plays no drums, none of "
            "rhythm mode (controller 67h, channels 12 to 16) nor on a MIDI "
            "song's channel 10; the listing is --fit's\n");
}

TEST(RhythmTest, DrumsTableStandsAfterTheInstrumentsInEverySyntax) {
  const std::vector<uint8_t> song = WithInstruments(9)
                                        .Controller(0, 0, 0x67, 1)
                                        .Program(0, 11, 8)
                                        .NoteOn(0, 11, 36)
                                        .NoteOn(0, 0, 60)
                                        .EndOfTrack(6)
                                        .Bytes();
  struct Case {
    const ListingSyntax* syntax;
    Lines lines;  // from the blank line after the instruments
  };
  const std::string zeros =
      "0h, 000h, 000h, 000h, 000h, 000h, 000h, 000h, "
      "000h, 000h, 000h";
  for (const Case& c : {
           Case{&kMasmSyntax,
                {"", "CMF_Rhythm:",
                 "    DB 008h, 008h, 008h, 008h, 008h, 008h, 008h, 008h, "
                 "008h, 008h, 008h",
                 "    DB 00" + zeros, "    DB 00" + zeros, "    DB 00" + zeros,
                 "    DB 00" + zeros, "    DB 024h, 000h, 000h, 000h, 000h", "",
                 "; === Data"}},
           Case{&kCSyntax,
                {"", "extern const unsigned char CMF_Rhythm[];",
                 "const unsigned char CMF_Rhythm[] = {",
                 "       0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, "
                 "0x08, 0x08,",
                 "       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                 "0x00, 0x00,",
                 "       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                 "0x00, 0x00,",
                 "       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                 "0x00, 0x00,",
                 "       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, "
                 "0x00, 0x00,",
                 "       0x24, 0x00, 0x00, 0x00, 0x00,", "};", "",
                 "/* === Data */"}},
       }) {
    SCOPED_TRACE(c.syntax->name);
    ListingStyle style;
    style.syntax = c.syntax;
    const Lines lines =
        ListingLines(Convert(song, {.rhythm = true}, style).listing);
    const auto heading = std::find(lines.begin(), lines.end(), c.lines.back());
    ASSERT_GE(heading - lines.begin(), static_cast<ptrdiff_t>(c.lines.size()));
    EXPECT_EQ(Lines(heading + 1 - c.lines.size(), heading + 1), c.lines);
  }
}

// Two voices: voice 0 plays notes at steps 0, 16 and 40, voice 1 one at
// step 8 that sounds to the end (step 48); 96 ticks a second.
std::vector<uint8_t> LoopSong() {
  return WithInstruments(2)
      .Program(0, 1, 1)
      .NoteOn(0, 0, 60)
      .NoteOn(48, 1, 64)
      .NoteOff(48, 0, 60)
      .NoteOn(0, 0, 62)
      .NoteOff(144, 0, 62)
      .NoteOn(0, 0, 65)
      .EndOfTrack(48)
      .Bytes();
}

TEST(LoopTest, OffsetsRestartEachBlockAtItsLabelAndTheNotesLoadAgain) {
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "fitted" : "default");
    const auto plain = Convert(LoopSong(), {.fit = fit});
    const auto looped =
        Convert(LoopSong(), {.fit = fit, .loop = LoopPoint{.count = 20}});
    ASSERT_EQ(looped.result.outcome, ConversionResult::kCompleted);
    const ParsedListing listing = Read(looped);
    EXPECT_EQ(listing.loop_step, 20);
    const Lines lines = ListingLines(looped.listing);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "CMF_LoopStep = 20"),
              lines.end());
    EXPECT_EQ(lines.back(), "    DW 1, OFFSET CMF_Data3, OFFSET CMF_Loop3");
    // Each block's codes from its restart take the song from step 20 to its
    // end; voice 0's note at step 40 now loads its program and sets its
    // volume, which it had kept.
    for (int b = 0; b < kBlockCount; ++b) {
      const std::vector<uint8_t>& bytes = listing.blocks[b].bytes;
      int64_t steps = 0;
      for (size_t at = listing.restart[b]; at < bytes.size();) {
        const ScoreCode code = DecodeCode(std::span(bytes).subspan(at));
        if (code.kind == CodeKind::kWait) steps += code.steps;
        at += static_cast<size_t>(code.length);
      }
      EXPECT_EQ(steps, 28) << "block " << b;
    }
    const std::vector<uint8_t>& block0 = listing.blocks[0].bytes;
    const std::vector<uint8_t> tail(block0.end() - 5, block0.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x01, 0xC1, 0xFE, 0xD7, 0xFF}));
    // Without a loop point the listing is as it was.
    EXPECT_EQ(plain.listing, Convert(LoopSong(), {.fit = fit}).listing);
    EXPECT_LT(plain.listing.size(), looped.listing.size());
  }
}

TEST(LoopTest, TimesFallOnTheirStepsAndMustLieBeforeTheEnd) {
  struct Case {
    LoopPoint loop;
    ConversionResult::Outcome outcome;
    int64_t step;
  };
  for (const Case& c : {
           Case{{.unit = LoopPoint::kMicroseconds, .count = 250000},
                ConversionResult::kCompleted,
                4},
           Case{{.unit = LoopPoint::kMicroseconds, .count = 270000},
                ConversionResult::kCompleted,
                4},  // tick 26 rounds to 4
           Case{{.unit = LoopPoint::kTick, .count = 33},
                ConversionResult::kCompleted,
                6},
           Case{{.count = 0}, ConversionResult::kCompleted, 0},
           Case{{.count = 47}, ConversionResult::kCompleted, 47},
           Case{{.count = 48}, ConversionResult::kLoopPastEnd, 48},
           Case{{.unit = LoopPoint::kMicroseconds, .count = 3000000},
                ConversionResult::kLoopPastEnd,
                48},
       }) {
    SCOPED_TRACE(c.step);
    const auto converted = Convert(LoopSong(), {.loop = c.loop});
    EXPECT_EQ(converted.result.outcome, c.outcome);
    if (c.outcome == ConversionResult::kCompleted) {
      EXPECT_EQ(Read(converted).loop_step, c.step);
    } else {
      EXPECT_EQ(converted.listing, "");
    }
  }
  EXPECT_EQ(
      StopReason(Convert(LoopSong(), {.loop = LoopPoint{.count = 60}}).result),
      "the loop point, step 60 (3.75 s), is not before the song's end "
      "at step 48 (3.00 s)");
  const std::vector<uint8_t> no_clock = CmfSongWriter()
                                            .TicksPerSecond(0)
                                            .Instrument(Record(1))
                                            .NoteOn(0, 0, 60)
                                            .EndOfTrack(60)
                                            .Bytes();
  const auto converted = Convert(
      no_clock,
      {.loop = LoopPoint{.unit = LoopPoint::kMicroseconds, .count = 1000000}});
  EXPECT_EQ(converted.result.outcome, ConversionResult::kLoopPastEnd);
  EXPECT_EQ(StopReason(converted.result),
            "the loop point is a time in seconds, and the song's clock is 0 "
            "ticks a second, so it lies at no step; give it as step:N");
}

TEST(VoicesTest, NotesTakeTheVoicesGivenOnly) {
  // Ten notes that sound on: more than any of the sets of voices takes.
  CmfSongWriter writer = WithInstruments(1);
  for (int n = 0; n < 10; ++n) writer.NoteOn(n == 0 ? 0 : 6, 0, 40 + n);
  const std::vector<uint8_t> song = writer.EndOfTrack(6).Bytes();
  struct Case {
    ConversionOptions options;
    uint16_t voices;  // that may appear
  };
  for (const Case& c : {
           Case{{.voices = 0x1FE}, 0x1FE},
           Case{{.fit = true, .voices = 0x005}, 0x005},
           Case{{.rhythm = true, .voices = 0x03E}, 0x03E},
       }) {
    SCOPED_TRACE(c.voices);
    const auto converted = Convert(song, c.options);
    const ParsedListing listing = Read(converted);
    EXPECT_EQ(listing.voices, c.voices);
    unsigned used = 0;
    for (const ListingBlock& block : listing.blocks) {
      for (int v = 0; v < kVoiceCount; ++v) {
        if (block.voice_events[v] > 0) used |= 1u << v;
      }
    }
    EXPECT_EQ(used, c.voices);
    const Lines lines = ListingLines(converted.listing);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "CMF_Voices = " + std::to_string(c.voices)),
              lines.end());
  }
}

}  // namespace
}  // namespace cmf2inc
