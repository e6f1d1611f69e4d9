#include "midi/midi_song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "midi/midi_file.h"
#include "midi/midi_warnings.h"
#include "support/midi_fixtures.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using testing::ConvertMidi;
using testing::MidiNoteProblems;

// The writer's bank, where instrument i's record begins with i: program 3
// is fixed at note 50, program 4 has its voice an octave down, drum note
// 36 (instrument 129) is fixed at 40.
Bank TinyBank() {
  BankWriter writer;
  writer[3].flags = 1;
  writer[3].fixed_note = 50;
  writer[4].first.base_note_offset = -12;
  writer[128 + 36 - 35].fixed_note = 40;
  writer[128 + 38 - 35].fixed_note = 200;
  writer[7].flags = 4;
  return testing::BankOf(writer.Lump());
}

MidiSong Make(const MidiSongWriter& writer, const Bank& bank,
              int clock = kDefaultMidiClock) {
  MidiFile file;
  const Status read = ReadMidiFile(writer.Bytes(), file);
  EXPECT_TRUE(read.ok()) << read.reason();
  MidiSong song;
  const Status made = MakeMidiSong(file, bank, clock, song);
  EXPECT_TRUE(made.ok()) << made.reason();
  return song;
}

TEST(MidiSongTest, TempoMapPlacesEveryEventOnTheClockWithoutDrift) {
  // Division 3 at 500,000 us a quarter: a MIDI tick is 23 1/3 clock ticks
  // at 140 a second; after the tempo halves at tick 600, 11 2/3.
  MidiSongWriter writer(1, 3);
  writer.Track().Tempo(600, 250000).EndOfTrack(0).Track();
  for (int i = 0; i < 900; ++i) writer.NoteOn(i == 0 ? 0 : 1, 0, 60);
  writer.EndOfTrack(0);
  const MidiSong song = Make(writer, TinyBank());
  ASSERT_EQ(song.notes.size(), 900u);
  for (int i = 0; i < 900; ++i) {
    const double seconds = i <= 600 ? i * 0.5 / 3 : 100 + (i - 600) * 0.25 / 3;
    ASSERT_EQ(song.notes[i].start, std::llround(seconds * 140 + 1e-9)) << i;
  }
  EXPECT_EQ(song.end, song.notes.back().start);
  // Each note ended by the next strike of its key.
  EXPECT_EQ(song.notes[0].end, song.notes[1].start);

  // A 32nd note at 140 beats a minute never shares a step with the next.
  MidiSongWriter fast(0, 8);
  fast.Track().Tempo(0, 60000000 / 140);
  for (int i = 0; i < 500; ++i) fast.NoteOn(1, 0, 60).NoteOff(0, 0, 60);
  const MidiSong thirty_seconds = Make(fast, TinyBank());
  for (size_t i = 1; i < thirty_seconds.notes.size(); ++i) {
    ASSERT_LT((thirty_seconds.notes[i - 1].start + 3) / 6,
              (thirty_seconds.notes[i].start + 3) / 6)
        << i;
  }
  EXPECT_EQ(Make(fast, TinyBank(), 1000).ticks_per_second, 1000);
}

TEST(MidiSongTest, NotesTakeTheirBankInstrumentAndNote) {
  MidiSongWriter writer(0, 96);
  writer.Track()
      .NoteOn(0, 0, 60)  // program 0: as it is
      .Program(0, 1, 100)
      .NoteOn(0, 1, 61)  // beyond the first voices
      .Program(0, 2, 3)
      .NoteOn(0, 2, 90)  // fixed at 50
      .Program(0, 3, 4)
      .NoteOn(0, 3, 5)   // 5 - 12, up an octave: 5
      .NoteOn(0, 3, 70)  // 58
      .Program(0, 5, 4)
      .NoteOn(0, 5, 127)  // 115
      .NoteOn(0, 9, 36)
      .NoteOn(0, 9, 38)  // drums at 40, and 200 down: 116
      .NoteOn(0, 9, 34)
      .NoteOn(0, 9, 82)  // no drum instrument
      .NoteOff(10, 9, 34)
      .NoteOff(0, 9, 36)
      .EndOfTrack(0);
  const Bank bank = TinyBank();
  const MidiSong song = Make(writer, bank);
  struct Expected {
    int channel, midi_note, note, instrument;
  };
  const Expected expected[] = {
      {0, 60, 60, 0}, {1, 61, 61, 100}, {2, 90, 50, 3},   {3, 5, 5, 4},
      {3, 70, 58, 4}, {5, 127, 115, 4}, {9, 36, 40, 164}, {9, 38, 116, 166}};
  ASSERT_EQ(song.notes.size(), std::size(expected));
  for (size_t i = 0; i < song.notes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(song.notes[i].channel, expected[i].channel);
    EXPECT_EQ(song.notes[i].midi_note, expected[i].midi_note);
    EXPECT_EQ(song.notes[i].note, expected[i].note);
    EXPECT_EQ(song.notes[i].instrument, expected[i].instrument);
  }
  // Only the note off of a kept note ends anything.
  EXPECT_EQ(song.notes[6].end, 7);  // 10 / 96 of 0.5 s at 140 a second
  EXPECT_EQ(song.passed_over.drums_out_of_range, 2);
  // Program 4 has three notes, so it comes first; the rest by first use.
  EXPECT_EQ(song.instruments, (std::vector<int>{4, 0, 100, 3, 164, 166}));
  EXPECT_EQ(song.notes[1].program, 2);
}

// At one time, a note off comes before a note on of the same channel and
// note whatever its track, and the tracks keep their order otherwise.
TEST(MidiSongTest, TracksMergeByTimeWithNoteOffsFirst) {
  MidiSongWriter writer(1, 96);
  writer.Track().NoteOn(96, 0, 60).NoteOn(0, 0, 62).EndOfTrack(0);
  writer.Track()
      .NoteOn(0, 0, 60)
      .NoteOff(96, 0, 60)
      .NoteOn(0, 1, 50)
      .EndOfTrack(0);
  const MidiSong song = Make(writer, TinyBank());
  ASSERT_EQ(song.notes.size(), 4u);
  EXPECT_EQ(song.notes[0].midi_note, 60);
  EXPECT_EQ(song.notes[0].end, song.notes[1].start);
  EXPECT_EQ(song.notes[1].midi_note, 60);
  EXPECT_EQ(song.notes[1].end, -1);  // not cut by the other track's off
  EXPECT_EQ(song.notes[2].midi_note, 62);
  EXPECT_EQ(song.notes[3].midi_note, 50);
}

TEST(MidiSongTest, WarningsCountWhatChangesWhatIsHeard) {
  const Bank bank = TinyBank();
  const auto warnings_of = [&bank](MidiSongWriter& writer) {
    writer.EndOfTrack(0);
    return MidiWarnings(Make(writer, bank), bank);
  };
  MidiSongWriter quiet(0, 96);
  quiet.Track()
      .Text(0)
      .SystemExclusive(0)
      .Controller(0, 0, 0, 1)
      .Controller(0, 0, 121, 0)
      .PitchBend(0, 0, 0x2000)
      .NoteOn(0, 0, 60, 80)
      .NoteOn(0, 1, 60, 80);
  EXPECT_EQ(warnings_of(quiet), std::vector<Warning>());

  MidiSongWriter loud(0, 96);
  loud.Track()
      .Controller(0, 0, 7, 100)
      .Controller(0, 0, 0, 1)
      .PitchBend(0, 0, 0x2100)
      .PitchBend(0, 0, 0x2000)
      .Raw({0, 0xA0, 60, 1, 0, 0xD0, 5, 0, 0xD0, 6})
      .NoteOn(0, 0, 60, 80)
      .NoteOn(0, 0, 62, 81)
      .NoteOn(0, 9, 90)
      .Program(0, 2, 7)
      .NoteOn(0, 2, 40);
  EXPECT_EQ(
      warnings_of(loud),
      (std::vector<Warning>{
          {WarningKind::kDrums,
           "1 drum note outside 35 to 81, which the bank has no "
           "instrument for, left out"},
          {WarningKind::kVelocity,
           "velocities from 80 to 100 passed over: all 3 notes play at "
           "one volume"},
          {WarningKind::kController,
           "2 controller events (volume, pan, sustain pedal and the "
           "like) passed over"},
          {WarningKind::kPitchBend,
           "2 pitch bends passed over: the notes play unbent"},
          {WarningKind::kPressure, "1 key pressure event passed over"},
          {WarningKind::kPressure, "2 channel pressure events passed over"},
          {WarningKind::kTwoVoices,
           "1 instrument of the bank that the song uses (1 note) have "
           "two voices; the listing plays the first alone, without the "
           "second and its fine tune"}}));
}

// Through the whole conversion: every note of a song of up to four
// instruments sounds in the listing, with its bank instrument and note, in
// the tiny bank and in Debian's GENMIDI.
TEST(MidiSongTest, EveryNoteSoundsWithItsBankInstrument) {
  const Bank freedoom =
      testing::BankOf(testing::WadLump(testing::kFreedoomWad, "GENMIDI"));
  for (int format : {0, 1, 2}) {
    SCOPED_TRACE(format);
    const Bank& bank = format < 2 ? TinyBank() : freedoom;
    format %= 2;
    MidiSongWriter writer(format, 96);
    writer.Track()
        .RunningStatus(true)
        .Tempo(0, 600000)
        .Program(0, 0, 100)
        .Program(0, 1, 4);
    if (format == 1) writer.EndOfTrack(0).Track().RunningStatus(true);
    for (int i = 0; i < 24; ++i) {
      writer.NoteOn(i == 0 ? 0 : 24, 0, 60 + i % 12)
          .NoteOn(0, 1, 40 + i % 5)
          .NoteOn(0, 9, i % 2 ? 36 : 38)
          .NoteOn(20, 0, 60 + i % 12, 0)
          .NoteOn(0, 1, 40 + i % 5, 0)
          .NoteOn(0, 9, i % 2 ? 36 : 38, 0);
      if (i == 12) writer.Tempo(0, 300000);
    }
    writer.EndOfTrack(48);
    const testing::ConvertedMidi converted = ConvertMidi(writer.Bytes(), bank);
    ASSERT_EQ(converted.converted.result.outcome, ConversionResult::kCompleted);
    EXPECT_EQ(MidiNoteProblems(converted, bank), std::vector<std::string>());
    EXPECT_EQ(testing::ListingNotes(converted.converted.listing), 72);
    EXPECT_EQ(converted.song.instruments.size(), 4u);
  }
}

}  // namespace
}  // namespace cmf2inc
