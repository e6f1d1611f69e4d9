// cmf-songgen: writes the project's own CMF songs.
//
//   cmf-songgen demo OUT          the bundled demo tune
//   cmf-songgen steps N OUT       a new note at every step for N steps: the
//                                 largest listing per score byte
//   cmf-songgen chords N OUT      N bars of nine-note chords on all channels,
//                                 with program changes and controllers
//   cmf-songgen losses OUT        a short song whose listing loses notes in
//                                 every way the converter loses them
//   cmf-songgen midi FORMAT OUT   a short MIDI song of format 0 or 1: a
//                                 melody on program 80, a bass on program
//                                 33, drums, a tempo change, running status
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/cmf_song_writer.h"
#include "tools/midi_song_writer.h"

namespace {

using cmf2inc::CmfSongWriter;

constexpr int kTicksPerEighth = 24;  // four steps of six ticks

struct Note {
  int channel;
  int note;
  uint64_t start;   // ticks
  uint64_t length;  // ticks
};

struct ProgramChange {
  int channel;
  int program;
  uint64_t at;
};

// Turns notes into an event stream: at equal times, program changes first,
// then note offs, then note ons.
void WriteTimeline(CmfSongWriter& song, std::vector<Note> notes,
                   const std::vector<ProgramChange>& programs) {
  struct Event {
    uint64_t time;
    int order;  // 0 program, 1 off, 2 on
    int channel;
    int value;
  };
  std::vector<Event> events;
  for (const ProgramChange& p : programs) {
    events.push_back({p.at, 0, p.channel, p.program});
  }
  for (const Note& n : notes) {
    events.push_back({n.start + n.length, 1, n.channel, n.note});
    events.push_back({n.start, 2, n.channel, n.note});
  }
  std::stable_sort(
      events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.time != b.time ? a.time < b.time : a.order < b.order;
      });
  uint64_t now = 0;
  for (const Event& e : events) {
    const uint64_t delta = e.time - now;
    now = e.time;
    if (e.order == 0) song.Program(delta, e.channel, e.value);
    if (e.order == 1) song.NoteOff(delta, e.channel, e.value);
    if (e.order == 2) song.NoteOn(delta, e.channel, e.value);
  }
  song.EndOfTrack(kTicksPerEighth);
}

void AddInstruments(CmfSongWriter& song) {
  song.Instrument({0x21, 0x21, 0x1B, 0x00, 0xF2, 0xF4, 0x56, 0x45, 0x00, 0x00,
                   0x0A});  // lead
  song.Instrument({0x01, 0x01, 0x12, 0x00, 0xF3, 0xF5, 0x34, 0x27, 0x00, 0x00,
                   0x04});  // bass
  song.Instrument({0x07, 0x01, 0x17, 0x00, 0xF6, 0xF4, 0x55, 0x24, 0x01, 0x00,
                   0x02});  // bell
}

// Four bars: a melody, a bass line and chords; the melody moves to the bell
// sound for the last two bars.
CmfSongWriter Demo() {
  CmfSongWriter song;
  AddInstruments(song);
  std::vector<Note> notes;
  const int melody[][2] = {// note, eighths
                           {72, 2}, {76, 2}, {79, 2}, {76, 2}, {74, 1}, {76, 1},
                           {77, 2}, {76, 2}, {72, 2}, {69, 2}, {71, 2}, {72, 2},
                           {74, 2}, {76, 3}, {74, 1}, {72, 4}};
  uint64_t at = 0;
  for (const auto& [note, eighths] : melody) {
    const uint64_t length = static_cast<uint64_t>(eighths) * kTicksPerEighth;
    notes.push_back({0, note, at, length - 6});
    at += length;
  }
  const int bass[] = {48, 53, 45, 43};
  const int chords[][3] = {
      {64, 67, 72}, {65, 69, 72}, {64, 69, 72}, {62, 67, 71}};
  for (int bar = 0; bar < 4; ++bar) {
    const uint64_t start = static_cast<uint64_t>(bar) * 8 * kTicksPerEighth;
    for (int beat = 0; beat < 4; ++beat) {
      notes.push_back({1, bass[bar] + (beat % 2) * 7,
                       start + beat * 2 * kTicksPerEighth,
                       2 * kTicksPerEighth - 6});
    }
    for (int note : chords[bar]) {
      notes.push_back({2, note, start, 8 * kTicksPerEighth - 12});
    }
  }
  WriteTimeline(song, notes, {{1, 1, 0}, {0, 2, 16 * kTicksPerEighth}});
  return song;
}

// One note at every step on channel 0, never released: after the first
// nine, each is a two-byte take-over of voice 0 and a one-byte wait.
CmfSongWriter Steps(long steps) {
  CmfSongWriter song;
  AddInstruments(song);
  for (long i = 0; i < steps; ++i) {
    song.NoteOn(i == 0 ? 0 : 6, 0, 36 + static_cast<int>(i % 60));
  }
  song.EndOfTrack(6);
  return song;
}

// Bars of nine-note chords spread over all 16 channels, with a program
// change and a controller in every bar.
CmfSongWriter Chords(long bars) {
  CmfSongWriter song;
  AddInstruments(song);
  std::vector<Note> notes;
  std::vector<ProgramChange> programs;
  const uint64_t bar_ticks = 8 * kTicksPerEighth;
  for (long bar = 0; bar < bars; ++bar) {
    const uint64_t start = static_cast<uint64_t>(bar) * bar_ticks;
    for (int i = 0; i < 9; ++i) {
      const int channel = static_cast<int>((bar + i) % 16);
      notes.push_back({channel, 40 + i * 5 + static_cast<int>(bar % 7), start,
                       bar_ticks - 6});
    }
    programs.push_back(
        {static_cast<int>(bar % 16), static_cast<int>(bar % 4), start});
  }
  WriteTimeline(song, notes, programs);
  return song;
}

// Notes the listing loses in every way: channel 1 on program 15 and a note
// 200 are left out; a nine-note chord fills every voice, so a note of
// channel 0 takes voice 0 over and cuts the chord's note there, and a second
// one in the same step replaces the first; channel 3's note on program 5 is
// the last of its voice, which so ends on program 5, in no block.
CmfSongWriter Losses() {
  CmfSongWriter song;
  AddInstruments(song);
  std::vector<Note> notes = {
      {0, 72, 0, 42},   {0, 74, 48, 42},  {1, 60, 0, 90},    {1, 64, 48, 42},
      {2, 200, 96, 42}, {0, 84, 168, 30}, {0, 86, 170, 100}, {3, 50, 288, 48}};
  for (int i = 0; i < 9; ++i) {
    notes.push_back({4, 48 + 4 * i, 144, 90});
  }
  WriteTimeline(song, notes, {{1, 15, 0}, {3, 5, 0}, {4, 0, 0}});
  return song;
}

// Two bars at 120 and then 150 beats a minute. In format 1 the tempo map,
// the melody, the bass and the drums are tracks of their own; in format 0
// one track holds them, merged by hand.
cmf2inc::MidiSongWriter MidiSong(int format) {
  constexpr uint32_t kQuarter = 96;
  cmf2inc::MidiSongWriter song(format, kQuarter);
  struct Event {
    uint32_t time;
    int track;
    int channel;
    int note;      // -1: the program change to `velocity`
    int velocity;  // 0: a note off
  };
  std::vector<Event> events;
  const int melody[] = {72, 76, 79, 76, 74, 77, 81, 77};
  const int bass[] = {36, 43, 41, 43};
  for (int i = 0; i < 8; ++i) {
    events.push_back({i * kQuarter, 1, 0, melody[i], 100});
    events.push_back({i * kQuarter + kQuarter / 2, 1, 0, melody[i], 0});
  }
  for (int i = 0; i < 4; ++i) {
    events.push_back({i * 2 * kQuarter, 2, 1, bass[i], 90});
    events.push_back({(i + 1) * 2 * kQuarter - 8, 2, 1, bass[i], 0});
  }
  for (int i = 0; i < 16; ++i) {
    const int drum = i % 4 == 0 ? 36 : i % 2 == 0 ? 38 : 42;
    events.push_back({i * kQuarter / 2, 3, 9, drum, 110});
    events.push_back({i * kQuarter / 2 + 12, 3, 9, drum, 0});
  }
  std::stable_sort(events.begin(), events.end(),
                   [format](const Event& a, const Event& b) {
                     if (a.time != b.time) return a.time < b.time;
                     return format == 1 && a.track < b.track;
                   });
  song.Track().Tempo(0, 500000);
  if (format == 1) song.Tempo(4 * kQuarter, 400000).EndOfTrack(0).Track();
  song.RunningStatus(true).Program(0, 0, 80).Program(0, 1, 33);
  uint32_t now = 0;
  int track = 1;
  for (int pass = 1; pass <= (format == 1 ? 3 : 1); ++pass) {
    for (const Event& e : events) {
      if (format == 1 && e.track != pass) continue;
      if (format == 0 && now < 4 * kQuarter && e.time >= 4 * kQuarter) {
        song.Tempo(4 * kQuarter - now, 400000);
        now = 4 * kQuarter;
      }
      // Note offs as note ons of velocity 0, so running status carries on.
      song.NoteOn(e.time - now, e.channel, e.note, e.velocity);
      now = e.time;
    }
    song.EndOfTrack(kQuarter);
    if (format == 1 && pass < 3) {
      song.Track().RunningStatus(true);
      now = 0;
      ++track;
    }
  }
  return song;
}

int Usage() {
  std::fprintf(stderr,
               "usage: cmf-songgen demo OUT | steps N OUT | chords N OUT | "
               "losses OUT | midi FORMAT OUT\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string shape = argv[1];
  CmfSongWriter song;
  std::string out;
  if ((shape == "demo" || shape == "losses") && argc == 3) {
    song = shape == "demo" ? Demo() : Losses();
    out = argv[2];
  } else if ((shape == "steps" || shape == "chords") && argc == 4) {
    const long n = std::strtol(argv[2], nullptr, 10);
    if (n < 0) return Usage();
    song = shape == "steps" ? Steps(n) : Chords(n);
    out = argv[3];
  } else if (shape == "midi" && argc == 4) {
    const std::string format = argv[2];
    if (format != "0" && format != "1") return Usage();
    out = argv[3];
    return cmf2inc::WriteFileBytes(out, MidiSong(format[0] - '0').Bytes()) ? 0
                                                                           : 73;
  } else {
    return Usage();
  }
  if (!cmf2inc::WriteFileBytes(out, song.Bytes())) {
    std::fprintf(stderr, "cmf-songgen: %s: cannot write\n", out.c_str());
    return 73;
  }
  return 0;
}
