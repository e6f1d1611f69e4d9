#include "midi/midi_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;

// Every event of every track, track by track, as the file's readers read
// them.
std::vector<MidiEvent> EventsOf(const MidiFile& file) {
  std::vector<MidiEvent> events;
  for (size_t i = 0; i < file.tracks.size(); ++i) {
    MidiTrackReader reader(file.bytes, file.tracks[i], static_cast<int>(i));
    MidiEvent event;
    Status status;
    while (reader.Next(event, status)) events.push_back(event);
    EXPECT_TRUE(status.ok()) << status.reason();
  }
  return events;
}

TEST(MidiFileTest, ReadsBothFormatsWithRunningStatusAndEveryKind) {
  for (int format : {0, 1}) {
    SCOPED_TRACE(format);
    MidiSongWriter song(format, 120);
    song.Track()
        .RunningStatus(true)
        .Tempo(0, 400000)
        .Text(0)
        .Program(0, 2, 5)
        .NoteOn(10, 2, 60)
        .NoteOn(0, 2, 64)
        .NoteOn(5, 2, 60, 0)
        .NoteOff(5, 2, 64)
        .Controller(1, 2, 7, 90)
        .PitchBend(1, 2, 0x2100)
        .SystemExclusive(1)
        .Raw({0, 0xA2, 64, 3})
        .Raw({0, 0xD2, 9})
        .EndOfTrack(7)
        .NoteOn(0, 2, 70);
    if (format == 1) song.Track().NoteOn(500, 3, 40).EndOfTrack(0);
    const Bytes bytes = song.Bytes();
    MidiFile file;
    ASSERT_TRUE(ReadMidiFile(bytes, file).ok());
    const std::vector<MidiEvent> events = EventsOf(file);
    EXPECT_EQ(file.format, format);
    EXPECT_EQ(file.ticks_per_quarter, 120);
    using K = MidiEvent;
    const std::vector<MidiEvent::Kind> kinds = {
        K::kTempo,           K::kOtherMeta,   K::kProgram,
        K::kNoteOn,          K::kNoteOn,      K::kNoteOff,
        K::kNoteOff,         K::kController,  K::kPitchBend,
        K::kSystemExclusive, K::kKeyPressure, K::kChannelPressure};
    ASSERT_GE(events.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
      EXPECT_EQ(events[i].kind, kinds[i]) << i;
      EXPECT_EQ(events[i].track, 0);
    }
    EXPECT_EQ(events[0].tempo, 400000u);
    EXPECT_EQ(events[4].key, 64);
    EXPECT_EQ(events[4].tick, 10);
    EXPECT_EQ(events[8].bend, 0x2100);
    // The end of the track ends it: the note after it is not read.
    EXPECT_EQ(events.size(), kinds.size() + (format == 1 ? 1 : 0));
    EXPECT_EQ(file.end_tick, format == 1 ? 500 : 30);
  }
}

// A meta or system exclusive event between two channel events leaves the
// running status as it was: `3C 00` after it is the note's off.
TEST(MidiFileTest, RunningStatusLastsAcrossMetaAndSystemExclusiveEvents) {
  struct Case {
    const char* what;
    Bytes between;
    MidiEvent::Kind kind;
  };
  for (const Case& c : {
           Case{"text", {0, 0xFF, 0x01, 2, 'h', 'i'}, MidiEvent::kOtherMeta},
           Case{"system exclusive",
                {0, 0xF0, 3, 0x7E, 0x09, 0xF7},
                MidiEvent::kSystemExclusive},
       }) {
    SCOPED_TRACE(c.what);
    MidiSongWriter song(0);
    song.Track().Raw({0, 0x93, 0x3C, 0x40});
    for (uint8_t byte : c.between) song.Raw({byte});
    song.Raw({5, 0x3C, 0x00}).EndOfTrack(0);
    const Bytes bytes = song.Bytes();
    MidiFile file;
    const Status read = ReadMidiFile(bytes, file);
    ASSERT_TRUE(read.ok()) << read.reason();
    const std::vector<MidiEvent> events = EventsOf(file);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].kind, c.kind);
    const MidiEvent& off = events[2];
    EXPECT_EQ(off.kind, MidiEvent::kNoteOff);
    EXPECT_EQ(off.channel, 3);
    EXPECT_EQ(off.key, 0x3C);
    EXPECT_EQ(off.tick, 5);
  }
}

TEST(MidiFileTest, RefusesWhatItCannotConvertAndBrokenFiles) {
  const auto track = [](std::initializer_list<uint8_t> bytes) {
    MidiSongWriter song;
    song.Track().Raw(bytes);
    return song.Bytes();
  };
  Bytes two_tracks_announced = track({0, 0xFF, 0x2F, 0});
  two_tracks_announced[11] = 2;
  Bytes cut_chunk = track({0, 0x90, 60, 100});
  cut_chunk.resize(cut_chunk.size() - 2);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  for (const Case& c : {
           Case{"format 2", MidiSongWriter(2).Track().EndOfTrack(0).Bytes(),
                "format 2 (independent patterns), which is not converted"},
           Case{"SMPTE",
                MidiSongWriter().Division(0xE728).Track().EndOfTrack(0).Bytes(),
                "SMPTE frames, which is not converted"},
           Case{"division 0",
                MidiSongWriter().Division(0).Track().EndOfTrack(0).Bytes(),
                "a division of 0"},
           Case{"format 3", MidiSongWriter(3).Track().EndOfTrack(0).Bytes(),
                "unknown format 3"},
           Case{"header cut", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0},
                "ends inside its header"},
           Case{"event cut", track({0, 0x90, 60}), "ends inside an event"},
           Case{"delta cut", track({0x81}), "ends inside an event"},
           Case{"delta of five bytes", track({0x81, 0x80, 0x80, 0x80, 0, 0x90}),
                "a variable-length number of more than 4 bytes at offset 22 "
                "(track 1)"},
           Case{"meta length of five bytes",
                track({0, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}),
                "a variable-length number of more than 4 bytes at offset 25 "
                "(track 1)"},
           Case{"data before status", track({0, 60, 100}),
                "data byte 0x3C before any status byte at offset 23"},
           Case{"status as data", track({0, 0x90, 0x80, 1}),
                "status byte 0x80 where a data byte belongs"},
           Case{"system common", track({0, 0xF2, 1, 1}),
                "status 0xF2, which a MIDI file does not hold"},
           Case{"meta cut", track({0, 0xFF, 0x03, 9, 'a'}),
                "ends inside an event"},
           Case{"tracks missing", two_tracks_announced,
                "announces 2 tracks, the file holds 1"},
           Case{"chunk cut", cut_chunk, "the file ends inside track 1"},
       }) {
    SCOPED_TRACE(c.what);
    MidiFile file;
    const Status read = ReadMidiFile(c.bytes, file);
    EXPECT_EQ(read.exit_status(), kExitNotConverted);
    EXPECT_NE(read.reason().find(c.reason), std::string::npos) << read.reason();
  }
}

TEST(MidiFileTest, ChunksOfOtherKindsArePassedOver) {
  Bytes bytes = MidiSongWriter(0).Track().NoteOn(0, 0, 60).Bytes();
  const Bytes other = {'X', 'F', 'I', 'H', 0, 0, 0, 2, 7, 7};
  bytes.insert(bytes.begin() + 14, other.begin(), other.end());
  MidiFile file;
  ASSERT_TRUE(ReadMidiFile(bytes, file).ok());
  const std::vector<MidiEvent> events = EventsOf(file);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, 60);
}

TEST(MidiFileTest, TheTitleIsTheFirstTracksFirstName) {
  struct Case {
    std::string what;
    Bytes bytes;
    std::string title;
  };
  const Case cases[] = {
      {"none", MidiSongWriter(0).Track().NoteOn(0, 0, 60).Bytes(), ""},
      {"first track",
       MidiSongWriter(1)
           .Track()
           .Raw({0, 0xFF, 0x03, 5, 'T', 'u', 'n', 0xE9, '!'})
           .Raw({0, 0xFF, 0x03, 3, 'T', 'w', 'o'})
           .Track()
           .NoteOn(0, 0, 60)
           .Bytes(),
       "Tun?!"},
      {"another track only",
       MidiSongWriter(1)
           .Track()
           .Tempo(0, 400000)
           .Track()
           .Raw({0, 0xFF, 0x03, 4, 'B', 'a', 's', 's'})
           .NoteOn(0, 0, 60)
           .Bytes(),
       ""},
  };
  for (const Case& c : cases) {
    MidiFile file;
    ASSERT_TRUE(ReadMidiFile(c.bytes, file).ok()) << c.what;
    EXPECT_EQ(file.title, c.title) << c.what;
  }
}

}  // namespace
}  // namespace cmf2inc
