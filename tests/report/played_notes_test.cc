#include "report/played_notes.h"

#include <gtest/gtest.h>

#include <vector>

#include "report/envelope_timing.h"
#include "report/instrument_parameters.h"

namespace cmf2inc {
namespace {

// Program 0 holds its notes; program 1 dies away by itself.
const InstrumentRegisters kHeld = {0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0,
                                   0x0F, 0x0F, 0x00, 0x00, 0x00};
const InstrumentRegisters kPlucked = {0x01, 0x01, 0x3F, 0x00, 0xF0, 0xF0,
                                      0x0F, 0x07, 0x00, 0x00, 0x00};

TEST(PlayedNotesTest, EachVoiceEventSoundsUntilItsVoiceStops) {
  constexpr int kClock = 96;  // 16 steps a second
  ParsedListing listing;
  listing.instruments = {kHeld, kPlucked};
  // Block 0, voice 0: note 60 at step 0, 62 at step 2 released at step 5,
  // then 64 at step 8 to the song's end at step 40.
  listing.blocks[0].bytes = {0x00, 60,   0xD1, 0x00, 62,   0xD2, 0x90,
                             0xD2, 0x00, 64,   0xE0, 0x1F, 0xFF};
  // Block 1: voice 1 (program 1, plucked) at step 1; then at step 30 voice 2
  // loads program 1 and plays 69 with a volume byte.
  listing.blocks[1].bytes = {0xD0, 0x10,      57,   0xE0, 0x1C,
                             0x22, 69 | 0x80, 0x8A, 0xD9, 0xFF};
  // Block 2: voice 5, which has no instrument and loads one past the
  // instruments (program 7), never sounds; a release with no voice (9Fh) is
  // passed over.
  listing.blocks[2].bytes = {0xD3, 0x58, 50, 0x9F, 0xD1, 0x58, 52, 0xFF};
  listing.blocks[3].bytes = {0xFF};

  const double pluck =
      SoundingSeconds(DecodeInstrument(kPlucked), PitchOfNote(57)) * 16;
  const double pluck_69 =
      SoundingSeconds(DecodeInstrument(kPlucked), PitchOfNote(69)) * 16;
  ASSERT_LT(pluck, 29);  // before the song's end
  ASSERT_LT(pluck_69, 10);

  using E = PlayedNote::End;
  const std::vector<PlayedNote> expected = {
      {0, 0, 60, 0, 0, 2, E::kNextEvent},
      {1, 1, 57, 1, 1, 1 + pluck, E::kDiedAway},
      {0, 0, 62, 0, 2, 5, E::kRelease},
      {2, 5, 50, -1, 4, 4, E::kDiedAway},
      {2, 5, 52, -1, 6, 6, E::kDiedAway},
      {0, 0, 64, 0, 8, 40, E::kSongEnd},
      {1, 2, 69, 1, 30, 30 + pluck_69, E::kDiedAway, 0x8A},
  };
  const std::vector<PlayedNote> played = PlayedNotesOf(listing, kClock);
  ASSERT_EQ(played.size(), expected.size());
  for (size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(played[i].block, expected[i].block);
    EXPECT_EQ(played[i].voice, expected[i].voice);
    EXPECT_EQ(played[i].note, expected[i].note);
    EXPECT_EQ(played[i].program, expected[i].program);
    EXPECT_EQ(played[i].start_step, expected[i].start_step);
    EXPECT_DOUBLE_EQ(played[i].end_step, expected[i].end_step);
    EXPECT_EQ(played[i].end, expected[i].end);
    EXPECT_EQ(played[i].volume, expected[i].volume);
  }
}

}  // namespace
}  // namespace cmf2inc
