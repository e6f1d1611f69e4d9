#include "report/note_lengths.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cmf/input_stream.h"
#include "common/byte_sink.h"
#include "conversion/conversion.h"
#include "listing/listing_reader.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

// The played notes of `song`'s listing, with releases kept or not.
std::vector<PlayedNote> Played(const std::vector<uint8_t>& song,
                               bool releases) {
  auto conversion = Conversion::Create();
  MemorySource source(song);
  StringSink sink;
  ListingStyle style;
  style.releases = releases;
  EXPECT_EQ(conversion->Run(source, "S.CMF", style, sink).outcome,
            ConversionResult::kCompleted);
  return PlayedNotesOf(ReadListing(sink.text, style).listing, 96);
}

TEST(NoteLengthsTest, SustainingNotesSoundOnWithoutTheirReleases) {
  // An organ (its carrier sustains): note 60 from step 0 to 2, a rest,
  // note 62 from step 8 to 10, the end at 12; and a note left out.
  const std::vector<uint8_t> song =
      CmfSongWriter()
          .Instrument({0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x05, 0, 0, 1})
          .NoteOn(0, 0, 60)
          .NoteOff(12, 0, 60)
          .NoteOn(36, 0, 62)
          .NoteOn(0, 15, 70)
          .NoteOff(12, 0, 62)
          .EndOfTrack(12)
          .Bytes();
  auto conversion = Conversion::Create();
  conversion->KeepSongNotes(true);
  MemorySource source(song);
  StringSink sink;
  conversion->Run(source, "S.CMF", ListingStyle(), sink);
  const SongNoteLog& log = conversion->song_notes();

  const std::vector<NoteLength> lengths = NoteLengthsOf(
      log.notes(), log.end_tick(), Played(song, false), Played(song, true));
  ASSERT_EQ(lengths.size(), 3u);
  // Without releases note 60 sounds to note 62, and note 62 to the end.
  EXPECT_DOUBLE_EQ(lengths[0].song, 2);
  EXPECT_DOUBLE_EQ(lengths[0].plain, 8);
  EXPECT_DOUBLE_EQ(lengths[0].with_releases, 2);
  EXPECT_DOUBLE_EQ(lengths[1].song, 2);
  EXPECT_DOUBLE_EQ(lengths[1].plain, 4);
  EXPECT_DOUBLE_EQ(lengths[1].with_releases, 2);
  // Channel 15's note is left out: the listing plays it in neither.
  EXPECT_DOUBLE_EQ(lengths[2].song, 4);
  EXPECT_EQ(lengths[2].plain, -1);
  EXPECT_EQ(lengths[2].with_releases, -1);
}

}  // namespace
}  // namespace cmf2inc
