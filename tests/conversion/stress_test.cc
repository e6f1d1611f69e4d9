// Songs at the limits of the score code: a full score buffer, huge gaps,
// long delta times, and voices taken over again and again. Every completed
// listing is also read back by ConvertBytes.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "cmf/cmf_header.h"
#include "cmf/event_translator.h"
#include "listing/listing_reader.h"
#include "support/fixtures.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::ConvertBytes;

// Pass 1 alone, to see how long the score came out.
size_t ScoreLengthOf(const std::vector<uint8_t>& song) {
  auto score = std::make_unique<ScoreBuffer>();
  auto window =
      std::make_unique<std::array<uint8_t, InputStream::kWindowSize>>();
  VoiceAllocator voices(*score);
  MemorySource source(song);
  InputStream input(source, *window);
  auto header = std::make_unique<CmfHeader>();
  ReadCmfHeader(input, *header);
  ConversionResult result;
  TranslateEvents(input, voices, *score, result);
  return score->length;
}

// Note 60 on and off on channel 0, one step apart, `notes` times. The first
// note on is 3 score bytes (it carries the volume), every later one 3 with
// its one-step wait, every note off 2 (the wait and the release). With the
// end that is 6 + 5 (notes - 1) bytes: 13,104 notes make 65,521.
CmfSongWriter RepeatedNotes(int notes) {
  CmfSongWriter song;
  for (int i = 0; i < notes; ++i) {
    song.NoteOn(i == 0 ? 0 : 6, 0, 60).NoteOff(6, 0, 60);
  }
  return song;
}
constexpr int kNotesThatFill = 13104;

TEST(StressTest, ScoreOfExactlyTheBufferSizeConverts) {
  CmfSongWriter song = RepeatedNotes(kNotesThatFill);
  song.EndOfTrack(0);
  ASSERT_EQ(ScoreLengthOf(song.Bytes()), ScoreBuffer::kCapacity);

  const auto converted = ConvertBytes(song.Bytes());
  ASSERT_EQ(converted.result.outcome, ConversionResult::kCompleted);
  const ParsedListing listing = ReadListing(converted.listing).listing;
  EXPECT_EQ(listing.blocks[0].voice_events[0], kNotesThatFill);
  for (const ListingBlock& block : listing.blocks) {
    EXPECT_EQ(block.steps, 2 * kNotesThatFill - 1);
  }
}

TEST(StressTest, ScoreOneBytePastTheBufferIsRefused) {
  struct Case {
    const char* what;
    CmfSongWriter song;
    size_t event_from_end;  // where the event that overflowed begins
  };
  // One more wait leaves no room for EndOfScore.
  CmfSongWriter late_end = RepeatedNotes(kNotesThatFill);
  late_end.EndOfTrack(6);
  // A first note on voice 1 carries a volume byte, one past the buffer.
  CmfSongWriter volume_past = RepeatedNotes(kNotesThatFill - 1);
  volume_past.NoteOn(6, 0, 60).NoteOn(6, 1, 64).EndOfTrack(0);
  const Case cases[] = {
      {"EndOfScore past the buffer", late_end, 4},
      {"a volume byte past the buffer", volume_past, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = c.song.Bytes();
    const auto converted = ConvertBytes(bytes);
    EXPECT_EQ(converted.result.outcome, ConversionResult::kScoreFull);
    EXPECT_EQ(converted.result.offset,
              static_cast<int64_t>(bytes.size() - c.event_from_end));
    EXPECT_EQ(converted.listing, "");
  }
}

// A note, a gap of `gap` ticks, a second note, the end: the listing must
// carry the whole gap in every block, split into grid rows of at most 4096
// steps.
TEST(StressTest, GapsOfMillionsOfTicksKeepEveryStep) {
  struct Case {
    int64_t gap;
    int64_t steps;
  };
  const Case cases[] = {
      {3'000'000, 500'000},
      {6'000'003, 1'000'001},     // rounds up
      {134'217'726, 22'369'621},  // the last tick below the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    CmfSongWriter song;
    song.NoteOn(0, 0, 60)
        .NoteOff(static_cast<uint64_t>(c.gap), 0, 60)
        .NoteOn(0, 0, 62)
        .EndOfTrack(0);
    const auto converted = ConvertBytes(song.Bytes());
    ASSERT_EQ(converted.result.outcome, ConversionResult::kCompleted);
    const ParsedListing listing = ReadListing(converted.listing).listing;
    EXPECT_EQ(listing.blocks[0].voice_events[0], 2);
    for (const ListingBlock& block : listing.blocks) {
      EXPECT_EQ(block.steps, c.steps);
    }
  }

  CmfSongWriter at_limit;
  at_limit.NoteOn(0, 0, 60).NoteOff(134'217'727, 0, 60).EndOfTrack(0);
  const auto converted = ConvertBytes(at_limit.Bytes());
  EXPECT_EQ(converted.result.outcome, ConversionResult::kTimeLimit);
  EXPECT_EQ(converted.result.tick, 134'217'727);
}

// Delta times written in five bytes (or more) before a note off of the note
// started at tick 0.
TEST(StressTest, LongDeltaTimesNeverWrapBelowTheLimit) {
  struct Case {
    const char* what;
    std::vector<uint8_t> events;
    ConversionResult::Outcome outcome;
    int64_t steps_or_tick;
  };
  const Case cases[] = {
      {"0 in five bytes",
       {0x80, 0x80, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x00},
       ConversionResult::kCompleted,
       0},
      {"128 in five bytes",
       {0x80, 0x80, 0x80, 0x81, 0x00, 0x80, 0x3C, 0x00},
       ConversionResult::kCompleted,
       21},
      {"2^28, the smallest true five-byte time",
       {0x81, 0x80, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x00},
       ConversionResult::kTimeLimit,
       int64_t{1} << 28},
      {"2^32 - 1, which 32 bits would wrap to -1",
       {0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00},
       ConversionResult::kTimeLimit,
       (int64_t{1} << 32) - 1},
      {"a controller's 2^32 - 10 ticks and 20 more, 10 in 32 bits",
       {0x8F, 0xFF, 0xFF, 0xFF, 0x76, 0xB0, 0x07, 0x64, 0x14, 0x80, 0x3C, 0x00},
       ConversionResult::kTimeLimit,
       (int64_t{1} << 32) + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CmfSongWriter song;
    song.NoteOn(0, 0, 60);
    std::vector<uint8_t> bytes = song.Bytes();
    bytes.insert(bytes.end(), c.events.begin(), c.events.end());
    bytes.insert(bytes.end(), {0x00, 0xFF, 0x2F, 0x00});
    const auto converted = ConvertBytes(bytes);
    ASSERT_EQ(converted.result.outcome, c.outcome);
    if (c.outcome == ConversionResult::kTimeLimit) {
      EXPECT_EQ(converted.result.tick, c.steps_or_tick);
    } else {
      const ParsedListing listing = ReadListing(converted.listing).listing;
      EXPECT_EQ(listing.blocks[0].steps, c.steps_or_tick);
    }
  }

  // Ten bytes of 7-bit groups saturate rather than wrap.
  std::vector<uint8_t> ten_bytes = CmfSongWriter().NoteOn(0, 0, 60).Bytes();
  ten_bytes.insert(ten_bytes.end(), 9, 0xFF);
  ten_bytes.insert(ten_bytes.end(), {0x7F, 0x80, 0x3C, 0x00});
  EXPECT_EQ(ConvertBytes(ten_bytes).result.outcome,
            ConversionResult::kTimeLimit);
}

// Round after round, twelve notes on changing channels and programs: the
// first nine take all nine voices, the last three take voice 0 over. Then
// every note is let go, the cut ones included.
TEST(StressTest, AllNineVoicesTakenOverAgainAndAgain) {
  constexpr int kRounds = 200;
  constexpr int kNotesPerRound = 12;
  CmfSongWriter song;
  for (int round = 0; round < kRounds; ++round) {
    const auto channel = [round](int i) { return (round + i) % 14; };
    for (int c = 0; c < 14; ++c) song.Program(0, c, (round * 3 + c) % 15);
    for (int i = 0; i < kNotesPerRound; ++i) {
      song.NoteOn(6, channel(i), 40 + i);
    }
    for (int i = 0; i < kNotesPerRound; ++i) {
      song.NoteOff(6, channel(i), 40 + i);
    }
  }
  song.EndOfTrack(6);

  const auto converted = ConvertBytes(song.Bytes());
  ASSERT_EQ(converted.result.outcome, ConversionResult::kCompleted);
  std::array<int, kVoiceCount> expected_notes;
  expected_notes.fill(kRounds);
  expected_notes[0] = kRounds * 4;
  EXPECT_EQ(converted.result.notes_started, expected_notes);

  // Every note stands at a step of its own, so each one is printed, in the
  // block of its voice's final program.
  const ParsedListing listing = ReadListing(converted.listing).listing;
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    const int program = converted.result.voice_program[voice];
    if (program >= kBlockCount) continue;
    EXPECT_EQ(listing.blocks[program].voice_events[voice],
              expected_notes[voice])
        << "voice " << voice;
  }
  for (const ListingBlock& block : listing.blocks) {
    EXPECT_EQ(block.steps, kRounds * 2 * kNotesPerRound + 1);
  }
}

}  // namespace
}  // namespace cmf2inc
