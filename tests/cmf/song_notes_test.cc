#include "cmf/song_notes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cmf/input_stream.h"
#include "common/byte_sink.h"
#include "conversion/conversion.h"
#include "listing/listing_style.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

constexpr std::array<uint8_t, 11> kPiano = {0x01, 0x11, 0x4F, 0x00, 0xF1, 0xD2,
                                            0x53, 0x74, 0x00, 0x00, 0x06};

// The notes of `song` as the conversion keeps them.
std::vector<SongNote> NotesOf(const CmfSongWriter& song,
                              SongEventCounts* counts = nullptr) {
  static std::unique_ptr<Conversion> conversion = [] {
    auto created = Conversion::Create();
    created->KeepSongNotes(true);
    return created;
  }();
  const std::vector<uint8_t> bytes = song.Bytes();
  MemorySource source(bytes);
  StringSink sink;
  const ConversionResult result =
      conversion->Run(source, "SONG.CMF", ListingStyle(), sink);
  EXPECT_EQ(result.outcome, ConversionResult::kCompleted);
  if (counts != nullptr) *counts = conversion->song_notes().counts();
  return conversion->song_notes().notes();
}

struct Expected {
  int channel;
  int note;
  int64_t start_tick;
  int32_t start_step;
  int64_t end_tick;
  int voice;
  NoteFate fate;
  int64_t cut_tick = -1;
};

void ExpectNotes(const std::vector<SongNote>& notes,
                 const std::vector<Expected>& expected) {
  ASSERT_EQ(notes.size(), expected.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notes[i].channel, expected[i].channel);
    EXPECT_EQ(notes[i].note, expected[i].note);
    EXPECT_EQ(notes[i].start_tick, expected[i].start_tick);
    EXPECT_EQ(notes[i].start_step, expected[i].start_step);
    EXPECT_EQ(notes[i].end_tick, expected[i].end_tick);
    EXPECT_EQ(notes[i].voice, expected[i].voice);
    EXPECT_EQ(notes[i].fate, expected[i].fate);
    EXPECT_EQ(notes[i].cut_tick, expected[i].cut_tick);
  }
}

TEST(SongNotesTest, EveryNoteKeepsItsFate) {
  using F = NoteFate;
  struct Case {
    const char* what;
    CmfSongWriter song;
    std::vector<Expected> notes;
  };
  CmfSongWriter nine_then_one;
  nine_then_one.Instrument(kPiano);
  for (int i = 0; i < 9; ++i) nine_then_one.NoteOn(0, 0, 60 + i);
  nine_then_one.NoteOn(12, 1, 40).NoteOff(6, 0, 60).EndOfTrack(0);
  std::vector<Expected> nine_then_one_notes;
  nine_then_one_notes.push_back({0, 60, 0, 0, 18, 0, F::kCutShort, 12});
  for (int i = 1; i < 9; ++i) {
    nine_then_one_notes.push_back({0, 60 + i, 0, 0, -1, i, F::kPlayed});
  }
  nine_then_one_notes.push_back({1, 40, 12, 2, -1, 0, F::kPlayed});

  const Case cases[] = {
      {"rounded to the nearest step",
       CmfSongWriter()
           .Instrument(kPiano)
           .NoteOn(4, 0, 60)
           .NoteOff(16, 0, 60)
           .NoteOn(0, 0, 62)
           .NoteOff(3, 0, 62)
           .EndOfTrack(0),
       {{0, 60, 4, 1, 20, 0, F::kPlayed}, {0, 62, 20, 3, 23, 0, F::kPlayed}}},
      {"left out",
       CmfSongWriter()
           .NoteOn(0, 15, 60)
           .NoteOn(6, 2, 200)
           .NoteOff(6, 15, 60)
           .EndOfTrack(0),
       {{15, 60, 0, 0, 12, -1, F::kLeftOutProgram},
        {2, 200, 6, 1, -1, -1, F::kLeftOutNote}}},
      {"in no block",
       CmfSongWriter()
           .Program(0, 0, 5)
           .NoteOn(0, 0, 60)
           .NoteOn(0, 1, 61)
           .EndOfTrack(6),
       {{0, 60, 0, 0, -1, 5, F::kInNoBlock}, {1, 61, 0, 0, -1, 1, F::kPlayed}}},
      {"cut short by a take-over", nine_then_one, nine_then_one_notes},
      {"replaced in its step",
       CmfSongWriter()
           .NoteOn(0, 0, 60)
           .NoteOff(1, 0, 60)
           .NoteOn(1, 0, 62)
           .EndOfTrack(6),
       {{0, 60, 0, 0, 1, 0, F::kReplacedInItsStep},
        {0, 62, 2, 0, -1, 0, F::kPlayed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectNotes(NotesOf(c.song), c.notes);
  }
}

TEST(SongNotesTest, CountsEveryKindOfEvent) {
  SongEventCounts counts;
  NotesOf(CmfSongWriter()
              .Program(0, 0, 1)
              .Controller(0, 0, 7, 100)
              .NoteOn(0, 0, 60)
              .Raw({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})
              .NoteOn(6, 0, 60, 0)
              .Raw({0x00, 0xD0, 0x40})
              .NoteOff(0, 0, 61)
              .EndOfTrack(0),
          &counts);
  EXPECT_EQ(counts.note_ons, 1);
  EXPECT_EQ(counts.note_offs, 2);
  EXPECT_EQ(counts.program_changes, 1);
  EXPECT_EQ(counts.controllers, 1);
  EXPECT_EQ(counts.channel_pressure, 1);
  EXPECT_EQ(counts.meta_events, 1);
}

}  // namespace
}  // namespace cmf2inc
