#include "midi/midi_song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "cmf/cmf_header.h"
#include "cmf/event_reader.h"
#include "cmf/input_stream.h"
#include "common/input_source.h"
#include "conversion/conversion_messages.h"
#include "midi/midi_file.h"
#include "midi/midi_warnings.h"
#include "support/midi_fixtures.h"
#include "tools/midi_song_writer.h"

namespace cmf2inc {
namespace {

using testing::CmfNote;
using testing::ConvertMidi;
using testing::MidiNoteProblems;
using testing::NotesOf;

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
  const std::vector<uint8_t> bytes = writer.Bytes();
  MidiFile file;
  const Status read = ReadMidiFile(bytes, file);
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
  const std::vector<CmfNote> notes = NotesOf(song);
  ASSERT_EQ(notes.size(), 900u);
  EXPECT_EQ(song.notes, 900);
  for (int i = 0; i < 900; ++i) {
    const double seconds = i <= 600 ? i * 0.5 / 3 : 100 + (i - 600) * 0.25 / 3;
    ASSERT_EQ(notes[i].start, std::llround(seconds * 140 + 1e-9)) << i;
  }
  EXPECT_EQ(song.end, notes.back().start);
  // Each note ended by the next strike of its key.
  EXPECT_EQ(notes[0].end, notes[1].start);

  // A 32nd note at 140 beats a minute never shares a step with the next.
  MidiSongWriter fast(0, 8);
  fast.Track().Tempo(0, 60000000 / 140);
  for (int i = 0; i < 500; ++i) fast.NoteOn(1, 0, 60).NoteOff(0, 0, 60);
  const std::vector<CmfNote> thirty_seconds = NotesOf(Make(fast, TinyBank()));
  ASSERT_EQ(thirty_seconds.size(), 500u);
  for (size_t i = 1; i < thirty_seconds.size(); ++i) {
    ASSERT_LT((thirty_seconds[i - 1].start + 3) / 6,
              (thirty_seconds[i].start + 3) / 6)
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
  // Keys 60, 61, 90, 5, 70, 127, 36 and 38 in turn.
  struct Expected {
    int channel, note, instrument;
  };
  const Expected expected[] = {{0, 60, 0},   {1, 61, 100}, {2, 50, 3},
                               {3, 5, 4},    {3, 58, 4},   {5, 115, 4},
                               {9, 40, 164}, {9, 116, 166}};
  const std::vector<CmfNote> notes = NotesOf(song);
  ASSERT_EQ(notes.size(), std::size(expected));
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notes[i].channel, expected[i].channel);
    EXPECT_EQ(notes[i].note, expected[i].note);
    EXPECT_EQ(notes[i].instrument, expected[i].instrument);
  }
  // Only the note off of a kept note ends anything.
  EXPECT_EQ(notes[6].end, 7);  // 10 / 96 of 0.5 s at 140 a second
  EXPECT_EQ(song.passed_over.drums_out_of_range, 2);
  // Program 4 has three notes, so it comes first; the rest by first use.
  EXPECT_EQ(song.instruments, (std::vector<int>{4, 0, 100, 3, 164, 166}));
  EXPECT_EQ(song.program_notes, (std::vector<int>{3, 1, 1, 1, 1, 1}));
  EXPECT_EQ(notes[1].program, 2);
}

// A GENMIDI bank's drums are keys 35 to 81: both ends keep their
// instrument and its note, the keys just outside are left out.
TEST(MidiSongTest, DrumNotesFrom35To81KeepTheirInstrumentAndNote) {
  BankWriter writer;
  writer[128].fixed_note = 45;       // key 35
  writer[128 + 46].fixed_note = 47;  // key 81, the lump's last instrument
  const Bank bank = testing::BankOf(writer.Lump());
  MidiSongWriter song(0, 96);
  song.Track();
  for (int key : {34, 35, 81, 82}) song.NoteOn(0, 9, key);
  song.EndOfTrack(96);
  const MidiSong made = Make(song, bank);
  const std::vector<CmfNote> notes = NotesOf(made);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].instrument, Bank::DrumSlot(35));
  EXPECT_EQ(notes[0].note, 45);
  EXPECT_EQ(notes[1].instrument, Bank::DrumSlot(81));
  EXPECT_EQ(notes[1].note, 47);
  EXPECT_EQ(made.passed_over.drums_out_of_range, 2);
}

// A CMF channel starts on the program of its own number; the song made of a
// MIDI song loads whatever program its channel plays instead. Channel 1
// plays the most notes, so its instrument is program 0, and channel 0's is
// program 1.
TEST(MidiSongTest, EveryChannelLoadsTheProgramItPlays) {
  const Bank bank = TinyBank();
  MidiSongWriter writer(0, 96);
  writer.Track().Program(0, 0, 20).Program(0, 1, 30);
  for (int i = 0; i < 3; ++i) {
    writer.NoteOn(i == 0 ? 0 : 24, 1, 50 + i).NoteOff(24, 1, 50 + i);
  }
  writer.NoteOn(0, 0, 70).NoteOff(24, 0, 70).EndOfTrack(0);
  const testing::ConvertedMidi converted = ConvertMidi(writer.Bytes(), bank);
  ASSERT_EQ(converted.converted.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(converted.song.instruments, (std::vector<int>{30, 20}));
  EXPECT_EQ(MidiNoteProblems(converted, bank), std::vector<std::string>());
  EXPECT_EQ(testing::ListingNotes(converted.converted.listing), 4);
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
  const std::vector<CmfNote> notes = NotesOf(Make(writer, TinyBank()));
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].note, 60);
  EXPECT_EQ(notes[0].end, notes[1].start);
  EXPECT_EQ(notes[1].note, 60);
  EXPECT_EQ(notes[1].end, -1);  // not cut by the other track's off
  EXPECT_EQ(notes[2].note, 62);
  EXPECT_EQ(notes[3].note, 50);
}

// Notes past the score code's last tick (134,217,726 at 140 a second is
// eleven days) are cut off as a CMF song's are, and counted; an end of track
// that far after the last note ends the song at that note instead.
TEST(MidiSongTest, SongPastTheScoresLastTickIsCutOrEndsAtItsLastNote) {
  const Bank bank = TinyBank();
  // 200,000,096 MIDI ticks at 96 a quarter and 120 beats a minute are
  // 145,833,403 clock ticks.
  MidiSongWriter cut(0, 96);
  cut.Track()
      .NoteOn(0, 0, 60)
      .NoteOff(96, 0, 60)
      .NoteOn(200000000, 0, 62)
      .NoteOff(96, 0, 62)
      .NoteOn(0, 0, 64)
      .EndOfTrack(0);
  const testing::ConvertedMidi cut_off = ConvertMidi(cut.Bytes(), bank);
  ASSERT_EQ(cut_off.converted.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(cut_off.song.late_end, -1);
  EXPECT_EQ(MidiWarnings(cut_off.song, bank), std::vector<Warning>());
  EXPECT_EQ(Warnings(cut_off.converted.result, cut_off.converted.figures,
                     SymbolNames(), kPercussionChannel),
            (std::vector<Warning>{
                {WarningKind::kCut,
                 "the song is cut at step 12 (0.51 s): an event at tick "
                 "145833403 lies past the score code's limit of 134217726 "
                 "ticks; 2 notes from there on left out"}}));
  EXPECT_EQ(testing::ListingNotes(cut_off.converted.listing), 1);

  // A minute of notes, then the end of track 268,435,455 MIDI ticks later.
  MidiSongWriter late(0, 96);
  late.Track()
      .NoteOn(0, 0, 60)
      .NoteOff(11520, 0, 60)
      .NoteOn(0, 1, 62)
      .NoteOff(96, 1, 62)
      .EndOfTrack(0x0FFFFFFF);
  const testing::ConvertedMidi ended = ConvertMidi(late.Bytes(), bank);
  ASSERT_EQ(ended.converted.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(ended.song.end, 8470);
  EXPECT_EQ(ended.song.late_end, 195742656);
  EXPECT_EQ(MidiWarnings(ended.song, bank),
            (std::vector<Warning>{
                {WarningKind::kCut,
                 "the end of track at tick 195742656 lies past the score "
                 "code's limit of 134217726 ticks, after every note has "
                 "ended: the song ends at tick 8470, where its last note "
                 "ends"}}));
  EXPECT_EQ(Warnings(ended.converted.result, ended.converted.figures,
                     SymbolNames(), kPercussionChannel),
            std::vector<Warning>());
  EXPECT_EQ(testing::ListingNotes(ended.converted.listing), 2);

  // A note that sounds to the end of track keeps the song to it: cut.
  MidiSongWriter sounding(0, 96);
  sounding.Track().NoteOn(0, 0, 60).EndOfTrack(0x0FFFFFFF);
  const testing::ConvertedMidi held = ConvertMidi(sounding.Bytes(), bank);
  EXPECT_EQ(held.song.late_end, -1);
  EXPECT_TRUE(held.converted.result.fit.cut);
}

TEST(MidiSongTest, WarningsCountWhatChangesWhatIsHeard) {
  const Bank bank = TinyBank();
  const auto warnings_of = [&bank](MidiSongWriter& writer,
                                   bool dynamics = true) {
    writer.EndOfTrack(0);
    return MidiWarnings(Make(writer, bank), bank, dynamics);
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

  // The volume before the notes sets them up; the expression after the
  // first note changes it while it sounds.
  const auto loud = [] {
    MidiSongWriter song(0, 96);
    song.Track()
        .Controller(0, 0, 7, 100)
        .Controller(0, 0, 0, 1)
        .Controller(0, 0, 10, 20)
        .PitchBend(0, 0, 0x2100)
        .PitchBend(0, 0, 0x2000)
        .Raw({0, 0xA0, 60, 1, 0, 0xD0, 5, 0, 0xD0, 6})
        .NoteOn(0, 0, 60, 80)
        .Controller(0, 0, 11, 90)
        .NoteOn(0, 0, 62, 81)
        .NoteOn(0, 9, 90)
        .Program(0, 2, 7)
        .NoteOn(0, 2, 40);
    return song;
  };
  const Warning drum = {WarningKind::kDrums,
                        "1 drum note outside 35 to 81, which the bank has no "
                        "instrument for, left out"};
  const std::vector<Warning> others = {
      {WarningKind::kPitchBend,
       "2 pitch bends passed over: the notes play unbent"},
      {WarningKind::kPressure, "1 key pressure event passed over"},
      {WarningKind::kPressure, "2 channel pressure events passed over"},
      {WarningKind::kTwoVoices,
       "1 instrument of the bank that the song uses (1 note) have two "
       "voices; the listing plays the first alone, without the second and "
       "its fine tune"}};
  const auto with = [&](std::vector<Warning> first) {
    first.insert(first.begin(), drum);
    first.insert(first.end(), others.begin(), others.end());
    return first;
  };
  MidiSongWriter dynamic = loud();
  EXPECT_EQ(warnings_of(dynamic),
            with({{WarningKind::kController,
                   "1 controller event (pan, sustain pedal and the like) "
                   "passed over"},
                  {WarningKind::kController,
                   "1 volume or expression change while notes sound passed "
                   "over: a note keeps the volume it starts with"}}));
  MidiSongWriter flat = loud();
  EXPECT_EQ(warnings_of(flat, /*dynamics=*/false),
            with({{WarningKind::kVelocity,
                   "velocities from 80 to 100 passed over: all 3 notes play "
                   "at one volume"},
                  {WarningKind::kController,
                   "4 controller events (volume, pan, sustain pedal and the "
                   "like) passed over"}}));
}

// A note's velocity in the CMF song is its own times its channel's volume
// and expression at its start, each a fraction of 127, at least 1: the
// product General MIDI squares into the note's power.
TEST(MidiSongTest, NotesTakeTheirChannelsVolumeAndExpressionAtTheirStart) {
  MidiSongWriter writer(0, 96);
  writer.Track()
      .NoteOn(0, 0, 60, 127)     // volume 100, expression 127 to begin
      .Controller(0, 0, 7, 127)  // while it sounds: not its own
      .NoteOn(0, 0, 62, 127)
      .Controller(0, 0, 11, 64)
      .NoteOn(0, 0, 64, 80)
      .Controller(0, 1, 7, 0)
      .NoteOn(0, 1, 64, 127)  // no volume at all: still a note on
      .Controller(0, 0, 121, 0)
      .NoteOn(0, 0, 65, 127)  // reset: expression 127, volume kept
      .EndOfTrack(96);
  const MidiSong song = Make(writer, TinyBank());
  // The CMF song's note ons, as the converter reads them.
  std::vector<int> velocities;
  std::vector<uint8_t> window(InputStream::kWindowSize);
  MemorySource source(song.cmf);
  InputStream input(source, std::span<uint8_t, InputStream::kWindowSize>(
                                window.data(), window.size()));
  CmfHeader header;
  ReadCmfHeader(input, header);
  EventReader(input).Read([&velocities](const CmfEvent& event) {
    if (event.kind == CmfEvent::kNoteOn) velocities.push_back(event.velocity);
    return true;
  });
  EXPECT_EQ(velocities, (std::vector<int>{100, 127, 40, 1, 127}));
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
