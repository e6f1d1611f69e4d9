// What the listing's extensions ask of a MIDI song's CMF song: its drums on
// rhythm mode's channels (--rhythm), its own loop marks (--loop=marks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/listing_reader.h"
#include "midi/midi_file.h"
#include "midi/midi_song.h"
#include "support/midi_fixtures.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using testing::CmfNote;
using testing::ConvertMidi;
using testing::MidiNoteProblems;
using testing::NotesOf;

// The writer's bank: instrument i's record is made of i.
Bank TinyBank() { return testing::BankOf(BankWriter().Lump()); }

MidiSong Make(const MidiSongWriter& writer, const Bank& bank,
              const MidiSongOptions& options = {}) {
  const std::vector<uint8_t> bytes = writer.Bytes();
  MidiFile file;
  const Status read = ReadMidiFile(bytes, file);
  EXPECT_TRUE(read.ok()) << read.reason();
  MidiSong song;
  const Status made =
      MakeMidiSong(file, bank, kDefaultMidiClock, song, options);
  EXPECT_TRUE(made.ok()) << made.reason();
  return song;
}

TEST(MidiExtensionsTest, DrumKeysGoToTheFiveDrumsByKind) {
  struct Case {
    int drum;
    std::vector<int> keys;
  };
  for (const Case& c : {
           Case{kBassDrum, {35, 36}},
           Case{kSnare, {37, 38, 39, 40}},
           Case{kHiHat, {42, 44, 46}},
           Case{kCymbal, {49, 51, 52, 53, 55, 57, 59, 80, 81}},
           Case{kTom, {41, 43, 45, 47, 48, 50, 54, 56, 58, 60, 79}},
       }) {
    for (const int key : c.keys) EXPECT_EQ(MidiDrumOf(key), c.drum) << key;
  }
}

// Melodic notes on channels 1, 12 and 16 and drums of four kinds on
// channel 10, twice.
MidiSongWriter DrumsSong() {
  MidiSongWriter writer(0, 96);
  writer.Track().Program(0, 11, 5).Program(0, 15, 6);
  for (int bar = 0; bar < 2; ++bar) {
    writer.NoteOn(bar == 0 ? 0 : 24, 0, 60)
        .NoteOn(0, 11, 64)
        .NoteOn(0, 15, 67)
        .NoteOn(0, 9, 36)
        .NoteOn(0, 9, 42)
        .NoteOn(24, 9, 38)
        .NoteOn(0, 9, 49)
        .NoteOn(24, 9, 45)
        .NoteOff(24, 0, 60)
        .NoteOff(0, 11, 64)
        .NoteOff(0, 15, 67);
  }
  writer.EndOfTrack(24);
  return writer;
}

TEST(MidiExtensionsTest, RhythmPutsTheDrumsOnTheDrumChannelsInRhythmMode) {
  const Bank bank = TinyBank();
  const MidiSong song = Make(DrumsSong(), bank, {.rhythm = true});
  EXPECT_TRUE(song.rhythm);
  // Rhythm mode first, before any note.
  const size_t music = song.cmf[8] | song.cmf[9] << 8;
  EXPECT_EQ(std::vector<uint8_t>(song.cmf.begin() + music,
                                 song.cmf.begin() + music + 4),
            (std::vector<uint8_t>{0x00, 0xB0, 0x67, 0x01}));
  struct Expected {
    int channel, instrument;
  };
  // Channel 12 takes the drums' own channel 10, channel 16 the first free
  // one, 2; each drum its key's percussion instrument.
  const std::vector<Expected> expected = {{0, 0},
                                          {9, 5},
                                          {1, 6},
                                          {11, Bank::DrumSlot(36)},
                                          {15, Bank::DrumSlot(42)},
                                          {12, Bank::DrumSlot(38)},
                                          {14, Bank::DrumSlot(49)},
                                          {13, Bank::DrumSlot(45)}};
  const std::vector<CmfNote> notes = NotesOf(song);
  ASSERT_EQ(notes.size(), 2 * expected.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notes[i].channel, expected[i % expected.size()].channel);
    EXPECT_EQ(notes[i].instrument, expected[i % expected.size()].instrument);
  }

  const testing::ConvertedMidi converted =
      ConvertMidi(DrumsSong().Bytes(), bank, ListingStyle(), kDefaultMidiClock,
                  {.rhythm = true});
  ASSERT_EQ(converted.converted.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(MidiNoteProblems(converted, bank), std::vector<std::string>());
  const ParsedListing listing =
      ReadListing(converted.converted.listing).listing;
  ASSERT_TRUE(listing.rhythm.has_value());
  EXPECT_EQ(listing.rhythm->records[kSnare],
            bank.Slot(Bank::DrumSlot(38))->registers);
  EXPECT_EQ(listing.blocks[0].hits, 6);
  EXPECT_EQ(converted.converted.result.drums.hits,
            (std::array<int64_t, kDrumCount>{2, 2, 2, 2, 2}));
}

TEST(MidiExtensionsTest, SongWithoutDrumsIsTheSameSongWithRhythm) {
  MidiSongWriter writer(0, 96);
  writer.Track()
      .NoteOn(0, 12, 60)
      .NoteOn(0, 0, 62)
      .NoteOff(48, 12, 60)
      .NoteOn(0, 9, 82)  // a key the bank has no drum for
      .EndOfTrack(24);
  const Bank bank = TinyBank();
  const MidiSong rhythm = Make(writer, bank, {.rhythm = true});
  EXPECT_FALSE(rhythm.rhythm);
  EXPECT_EQ(rhythm.cmf, Make(writer, bank).cmf);
}

TEST(MidiExtensionsTest, LoopMarksGiveTheLoopAndALoopEndCutsTheSong) {
  const auto song_with = [](bool marker, bool controller) {
    MidiSongWriter writer(1, 96);
    writer.Track().Meta(0, 3, "Title");
    if (marker) {
      writer.Meta(48, 6, "LoopStart");
    } else if (controller) {
      writer.Controller(48, 0, 111, 0);
    } else {
      writer.Meta(48, 1, "not a loop");
    }
    writer.Meta(96, 1, "loopEND").EndOfTrack(0);
    writer.Track();
    for (int n = 0; n < 8; ++n) {
      writer.NoteOn(n == 0 ? 0 : 12, 0, 60 + n).NoteOff(12, 0, 60 + n);
    }
    return writer.EndOfTrack(96);
  };
  const Bank bank = TinyBank();
  struct Case {
    const char* what;
    bool marker, controller;
    int64_t start;
  };
  for (const Case& c : {
           Case{"a marker", true, false, 35},
           Case{"controller 111", false, true, 35},
           Case{"a loop end alone", false, false, 0},
       }) {
    SCOPED_TRACE(c.what);
    const MidiSongWriter writer = song_with(c.marker, c.controller);
    const MidiSong song = Make(writer, bank, {.loop_marks = true});
    // 48 and 144 of 96 a quarter at 500,000 us and 140 a second.
    EXPECT_EQ(song.loop_start, c.start);
    EXPECT_EQ(song.loop_end, 105);
    EXPECT_EQ(song.end, 105);
    // The notes up to the loop end: the seventh begins there and plays no
    // more.
    EXPECT_EQ(NotesOf(song).size(), 6u);
    // Without --loop=marks the song is as always.
    const MidiSong whole = Make(writer, bank);
    EXPECT_EQ(whole.loop_start, -1);
    EXPECT_EQ(NotesOf(whole).size(), 8u);

    const testing::ConvertedMidi converted =
        ConvertMidi(writer.Bytes(), bank, ListingStyle(), kDefaultMidiClock,
                    {.loop_marks = true});
    ASSERT_EQ(converted.converted.result.outcome, ConversionResult::kCompleted);
    EXPECT_EQ(ReadListing(converted.converted.listing).listing.loop_step,
              (c.start + 3) / kTicksPerStep);
  }
}

}  // namespace
}  // namespace cmf2inc
