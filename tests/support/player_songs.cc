#include "support/player_songs.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc::testing {
namespace {

const InstrumentRegisters kLead = {0x21, 0x21, 0x1B, 0x00, 0xF2, 0xF4,
                                   0x56, 0x45, 0x00, 0x00, 0x0A};
const InstrumentRegisters kBass = {0x01, 0x01, 0x12, 0x00, 0xF3, 0xF5,
                                   0x34, 0x27, 0x00, 0x00, 0x04};
const InstrumentRegisters kBell = {0x07, 0x01, 0x17, 0x05, 0xF6, 0xF4,
                                   0x55, 0x24, 0x01, 0x00, 0x02};
const InstrumentRegisters kPad = {0x22, 0x61, 0x0F, 0x8A, 0x71, 0x62,
                                  0x13, 0x25, 0x02, 0x01, 0x07};
const InstrumentRegisters kOrgan = {0x31, 0x32, 0x06, 0x40, 0xA3, 0xB4,
                                    0x02, 0x03, 0x00, 0x03, 0x01};

// Nine notes on program 4: a load on every voice but 4, which starts with
// it. Notes on channels 9 and 10 take voice 0 over (their programs are past
// the instruments: no load). Then program changes and a second chord on
// voices still keyed on: a key-off, a load and a key-on on every voice, and
// a last note takes voice 0 over with a load.
Bytes NineVoiceSong() {
  CmfSongWriter song;
  song.Instrument(kLead).Instrument(kBass).Instrument(kBell).Instrument(kPad);
  song.Instrument(kOrgan);
  for (int channel = 0; channel < 9; ++channel) song.Program(0, channel, 4);
  for (int channel = 0; channel < 9; ++channel) {
    song.NoteOn(0, channel, 40 + 5 * channel);
  }
  song.NoteOn(12, 9, 90).NoteOn(12, 10, 91);
  for (int channel = 0; channel < 11; ++channel) {
    song.NoteOff(channel == 0 ? 12 : 0, channel,
                 channel < 9 ? 40 + 5 * channel : 81 + channel);
  }
  for (int channel = 0; channel < 9; ++channel) {
    song.Program(0, channel, channel % 4);
  }
  for (int channel = 0; channel < 9; ++channel) {
    song.NoteOn(channel == 0 ? 6 : 0, channel, 45 + 4 * channel);
  }
  return song.Program(12, 11, 2).NoteOn(0, 11, 93).EndOfTrack(36).Bytes();
}

// Notes 5,000 and 9,100 steps apart: several waits of 4,096 steps and
// their rests.
Bytes LongWaitSong() {
  return CmfSongWriter()
      .Instrument(kLead)
      .Instrument(kBass)
      .NoteOn(0, 0, 60)
      .NoteOn(6 * 5000, 1, 62)
      .Program(6 * 9100, 2, 1)
      .NoteOn(0, 2, 64)
      .EndOfTrack(6 * 40)
      .Bytes();
}

// Notes of program 1 only: blocks 0, 2 and 3 hold waits and no voice.
Bytes OneBlockSong() {
  CmfSongWriter song;
  song.Instrument(kLead).Instrument(kBass);
  song.Program(0, 0, 1).NoteOn(0, 0, 50).NoteOff(24, 0, 50);
  return song.NoteOn(24, 0, 55).EndOfTrack(48).Bytes();
}

// For --fit: programs 10 to 17 on eight channels, the channels playing
// fewer notes the higher their program, so the renumbered voices end on
// programs 0 to 7 (in every block), with a pitch bend passed over.
Bytes FitSong() {
  CmfSongWriter song;
  for (int i = 0; i < 18; ++i) song.Instrument(i % 2 == 0 ? kLead : kBass);
  for (int c = 0; c < 8; ++c) song.Program(0, c, 10 + c);
  for (int c = 0; c < 8; ++c) {
    for (int n = 0; n < 8 - c; ++n) {
      song.NoteOn(6, c, 48 + 3 * c + n).NoteOff(12, c, 48 + 3 * c + n);
    }
  }
  song.Raw({0, 0xE0, 0x00, 0x40});
  return song.NoteOn(6, 0, 60).NoteOn(0, 7, 72).EndOfTrack(48).Bytes();
}

// For --fit's volumes: velocities from 1 to 127 on three instruments of
// other levels (one with its key scale level bits set), notes that keep a
// voice's volume and notes that change it, a load between them; channels
// 5 and 9 play programs past the three records, which lend them theirs.
Bytes DynamicsSong() {
  CmfSongWriter song;
  song.Instrument(kLead).Instrument(kPad).Instrument(kBell);
  const int velocities[] = {127, 127, 100, 64, 64, 1, 30, 127, 90};
  for (int i = 0; i < 9; ++i) {
    const int channel = i % 3;
    song.NoteOn(i == 0 ? 0 : 6, channel, 50 + i, velocities[i])
        .NoteOff(6, channel, 50 + i);
  }
  song.Program(0, 1, 2).NoteOn(0, 1, 70, 40).NoteOn(0, 5, 72, 110);
  song.NoteOn(6, 9, 60, 20).NoteOn(0, 0, 61, 127).NoteOn(0, 2, 62, 2);
  return song.NoteOff(12, 5, 72).EndOfTrack(24).Bytes();
}

// Ten instruments whose bytes tell where they went; 9 has the key scale
// level bits set above attenuation 5.
std::vector<InstrumentRegisters> TenInstruments() {
  std::vector<InstrumentRegisters> instruments(10);
  for (int i = 0; i < 10; ++i) {
    for (int r = 0; r < 11; ++r) {
      instruments[i][r] = static_cast<uint8_t>(i << 4 | r);
    }
  }
  instruments[9][3] = 0xC5;
  return instruments;
}

}  // namespace

Bytes DemoSongBytes() {
  const std::string text =
      ReadWholeFile(std::string(CMF2INC_SOURCE_DIR) + "/examples/demo.cmf");
  return Bytes(text.begin(), text.end());
}

ConversionOptions ConvertedCase::options() const {
  ConversionOptions options;
  options.fit = fit;
  options.dynamics = dynamics;
  options.rhythm = rhythm;
  if (loop_step) {
    options.loop = LoopPoint{.unit = LoopPoint::kStep, .count = *loop_step};
  }
  options.voices = voices;
  return options;
}

Bytes RhythmModeSong() {
  CmfSongWriter song;
  song.Instrument(kLead).Instrument(kBass).Instrument(kBell);
  song.Instrument(kPad).Instrument(kOrgan);
  song.Controller(0, 0, 0x67, 1);
  for (int channel = 11; channel <= 15; ++channel) {
    song.Program(0, channel, channel - 11);
  }
  song.Program(0, 1, 1).Program(0, 2, 2);
  // Four bars of 8 steps: the bass drum on each bar, the hi-hat on every
  // second step, the snare on the bar's step 4 (with the hi-hat), the tom
  // and the cymbal together at the end; notes on three channels.
  for (int bar = 0; bar < 4; ++bar) {
    song.NoteOn(0, 0, 60 + 2 * bar).NoteOn(0, 1, 36 + bar).NoteOn(0, 11, 36);
    for (int step = 0; step < 8; step += 2) {
      song.NoteOn(0, 15, 42);
      if (step == 4) song.NoteOn(0, 12, 38);
      if (bar == 3 && step == 6) song.NoteOn(0, 13, 45).NoteOn(0, 14, 49);
      if (step == 2) song.NoteOn(0, 2, 72 - bar);
      song.NoteOff(12, 15, 42);
      if (step == 4) song.NoteOff(0, 12, 38);
      if (bar == 3 && step == 6) song.NoteOff(0, 13, 45).NoteOff(0, 14, 49);
    }
    song.NoteOff(0, 0, 60 + 2 * bar).NoteOff(0, 1, 36 + bar).NoteOff(0, 11, 36);
  }
  return song.EndOfTrack(12).Bytes();
}

std::vector<ConvertedCase> ConvertedExtensionCases() {
  std::vector<ConvertedCase> cases;
  const auto with = [&cases](const char* what, Bytes song, bool rhythm,
                             std::optional<int64_t> loop,
                             std::optional<uint16_t> voices) {
    ConvertedCase c{what, std::move(song)};
    // As cmf2inc --rhythm makes it: fitted, with releases and volumes.
    c.releases = rhythm;
    c.dynamics = rhythm ? VelocityCurve::kCmfDriver : VelocityCurve::kNone;
    c.rhythm = rhythm;
    c.loop_step = loop;
    c.voices = voices;
    cases.push_back(std::move(c));
  };
  with("a rhythm-mode song with --rhythm", RhythmModeSong(), true, {}, {});
  with("drums and a loop point", RhythmModeSong(), true, 12, {});
  with("drums, a loop point and the voices 1 to 5", RhythmModeSong(), true, 10,
       0x03E);
  with("the demo with a loop point", DemoSongBytes(), false, 40, {});
  with("the demo on the voices 1 to 8", DemoSongBytes(), false, {}, 0x1FE);
  with("loads and take-overs on eight voices, a loop point", NineVoiceSong(),
       false, 3, 0x0FF);
  return cases;
}

std::vector<ConvertedCase> ConvertedPlayerCases() {
  std::vector<ConvertedCase> cases = {
      {"the demo", DemoSongBytes()},
      {"the demo with its releases", DemoSongBytes(), true},
      {"loads and take-overs on all nine voices", NineVoiceSong()},
      {"waits over 4,096 steps", LongWaitSong()},
      {"an empty score", CmfSongWriter().EndOfTrack(0).Bytes()},
      {"blocks without voices", OneBlockSong()},
      {"a fitted listing", FitSong(), false, true},
      {"a fitted listing with releases", FitSong(), true, true},
      {"a fitted listing with releases and volumes", DynamicsSong(), true, true,
       VelocityCurve::kCmfDriver},
      {"the fitted listing of a song whose velocities vary, without volumes",
       DynamicsSong(), true, true},
  };
  for (ConvertedCase& c : ConvertedExtensionCases()) {
    cases.push_back(std::move(c));
  }
  return cases;
}

PlayerInput HandMadeSong::Input() const {
  PlayerInput input;
  input.instruments = instruments;
  for (int b = 0; b < kBlockCount; ++b) {
    if (in_use[b]) input.blocks[b] = blocks[b];
  }
  input.restart = restart;
  input.loop_step = loop_step;
  input.voices = voices;
  input.rhythm = rhythm;
  return input;
}

HandMadeSong SongOfListing(const ParsedListing& listing) {
  HandMadeSong song;
  song.instruments = listing.instruments;
  for (int b = 0; b < kBlockCount; ++b) {
    song.blocks[b] = listing.blocks[b].bytes;
  }
  song.restart = listing.restart;
  song.loop_step = listing.loop_step;
  song.voices = listing.voices;
  song.rhythm = listing.rhythm;
  return song;
}

HandMadeSong ConvertedSong(const ConvertedCase& c, const ListingStyle& style) {
  ListingStyle with_releases = style;
  with_releases.releases = c.releases;
  const Converted converted =
      ConvertBytes(c.song, "SONG.CMF", with_releases, c.options());
  EXPECT_EQ(converted.result.outcome, ConversionResult::kCompleted) << c.what;
  const ListingReading reading = ReadListing(converted.listing, with_releases);
  EXPECT_EQ(reading.problems, std::vector<std::string>{}) << c.what;
  EXPECT_EQ(reading.listing.rhythm.has_value(), c.rhythm) << c.what;
  EXPECT_EQ(reading.listing.loop_step.has_value(), c.loop_step.has_value())
      << c.what;
  EXPECT_EQ(reading.listing.voices, c.voices.value_or(kAllVoicesMask))
      << c.what;
  return SongOfListing(reading.listing);
}

Bytes HandMadeSong::RhythmBytes() const {
  Bytes bytes;
  if (!rhythm) return bytes;
  for (const InstrumentRegisters& record : rhythm->records) {
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  bytes.insert(bytes.end(), rhythm->notes.begin(), rhythm->notes.end());
  return bytes;
}

HandMadeSong EveryCodeSong() {
  HandMadeSong song;
  song.instruments = TenInstruments();
  song.blocks = {Bytes{0xB3,              // a drum hit without drums: nothing
                       0x00, 0x3C,        // voice 0 keeps its program, note 60
                       0x0A, 0xC5, 0x00,  // loads 9, note 69, volume 0: clipped
                       0xD0,              // wait 1
                       0x10, 0x80, 0x7F,  // note 0 (block 0, half), volume 7Fh
                       0x2F, 0x0B,        // program 14, past the ten: no load
                       0x3A, 0xFF, 0xFF,  // loads 9, note 127, volume FFh
                       0x4F, 0xEC, 0xFC,  // no load, note 108, volume FCh
                       0x5B, 0x72,        // program 10: no load, note 114
                       0x61, 0x73,        // loads 0, note 115
                       0x72, 0x7E,        // loads 1, note 126
                       0x81, 0xEB, 0x40,  // loads 0, note 107, volume 40h
                       0x90, 0x91, 0x92, 0x98,        // releases
                       0x99, 0x9F, 0xA0, 0xC5, 0xCF,  // nothing
                       0xE0, 0x00,                    // wait 1
                       0x0A, 0xB0, 0xFE,   // loads 9, note 48, volume FEh
                       0xE1, 0x00,         // wait 257
                       0x98, 0x03, 0x12,   // a silent voice's release, note 18
                       0xDF,               // wait 16
                       0xF0},              // the end, as any F code
                 Bytes{0x00, 0x3C, 0xFF},  // not in use: never played
                 Bytes{0xFF},
                 Bytes{0xD3, 0x85, 0xC0, 0x80, 0xEF, 0xFF, 0x88, 0x41, 0xE3,
                       0xFF, 0x89, 0xC2, 0x03, 0xFF}};
  song.in_use = {true, false, true, true};

  return song;
}

HandMadeSong NoInstrumentsSong() {
  HandMadeSong song;
  song.blocks = {Bytes{0x01, 0x3C, 0xD0, 0x11, 0xBE, 0x20, 0xFF}, Bytes{0xFF},
                 Bytes{0xFF}, Bytes{0xFF}};
  return song;
}

HandMadeSong NoBlockInUseSong() {
  HandMadeSong song;
  song.instruments = {kLead, kBass};
  song.blocks = {Bytes{0x00, 0x3C, 0xFF}, Bytes{0xFF}, Bytes{0xFF},
                 Bytes{0xFF}};
  song.in_use = {false, false, false, false};
  return song;
}

HandMadeSong HeldNotesSong() {
  HandMadeSong song;
  song.instruments = {
      {0x21, 0x21, 0x3F, 0x10, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00}};
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    song.blocks[0].push_back(static_cast<uint8_t>(voice << 4 | 1));
    song.blocks[0].push_back(static_cast<uint8_t>(48 + 5 * voice));
  }
  song.blocks[0].insert(song.blocks[0].end(), {0xE0, 0x1F, 0xFF});  // 32
  song.blocks[1] = song.blocks[2] = song.blocks[3] = Bytes{0xFF};
  return song;
}

namespace {

// The drums' records, each byte telling drum and register; the notes of a
// bass drum, a snare, a tom, a cymbal and a hi-hat, all of other pitches.
RhythmTable DrumTable(bool shared_pitches) {
  RhythmTable table;
  for (int d = 0; d < kDrumCount; ++d) {
    for (int r = 0; r < 11; ++r) {
      table.records[d][r] = static_cast<uint8_t>(0xA0 + 0x10 * (d % 5) + r);
    }
  }
  table.notes = {36, 38, 45, 49, 42};
  if (shared_pitches) table.notes = {36, 38, 45, 45, 38};
  return table;
}

}  // namespace

HandMadeSong RhythmSong(bool shared_pitches) {
  HandMadeSong song;
  song.instruments = TenInstruments();
  song.rhythm = DrumTable(shared_pitches);
  song.blocks = {Bytes{0x00, 0x3C,  // voice 0, note 60
                       0xB0,        // the bass drum
                       0xD0,
                       0xA1,  // the hi-hat alone: voice 7 at its pitch
                       0xD0,
                       0xA9,  // the snare and the hi-hat: the snare's pitch
                       0xA6,  // the tom and the cymbal, in the same step
                       0xD0,
                       0xA2,              // the cymbal alone
                       0xBF,              // all five
                       0xA0, 0xC0, 0xCF,  // nothing
                       0x10, 0x3E,        // voice 1, note 62
                       0xD3, 0xFF},
                 Bytes{0xD1, 0xA4, 0xD0, 0xA1, 0xFF},  // the tom, the hi-hat
                 Bytes{0xFF}, Bytes{0xFF}};
  return song;
}

HandMadeSong LoopSong() {
  HandMadeSong song;
  song.instruments = {kLead, kBass, kBell};
  song.blocks = {Bytes{0x01, 0x3C, 0xD1,        // step 0, then 2 steps
                       0x12, 0xC0, 0xFE,        // step 2: voice 1 loads 1
                       0xD1, 0x00, 0x43, 0xD0,  // step 4: voice 0
                       0xFF},                   // steps 0 to 4
                 Bytes{0x21, 0x30, 0xD0, 0xD0,  // step 0, waits split at 2
                       0x23, 0x37, 0xD2, 0xFF},
                 Bytes{0x00, 0x3C, 0xFF},  // not in use
                 Bytes{0xE0, 0x04, 0xFF}};
  song.in_use = {true, true, false, true};
  song.restart = {3, 4, 0, 2};
  song.loop_step = 2;
  return song;
}

HandMadeSong VoicesSong() {
  HandMadeSong song;
  song.instruments = {kLead, kBass, kBell, kPad};
  song.blocks = {
      Bytes{0x12, 0x3C, 0x20, 0x40, 0xD1, 0x34, 0xC3, 0xFE, 0xD0, 0x91, 0xFF},
      Bytes{0xD3, 0xFF}, Bytes{0xFF}, Bytes{0xFF}};
  song.voices = 0x1FE;
  return song;
}

HandMadeSong RhythmLoopSong() {
  HandMadeSong song = RhythmSong();
  song.instruments.resize(4);
  song.blocks = {Bytes{0x00, 0x3C, 0xB0, 0xD1,        // step 0
                       0x14, 0xBE, 0xFE, 0xA9, 0xD0,  // step 2: the loop
                       0xA1, 0x50, 0x48, 0xD1,        // step 3
                       0xFF},
                 Bytes{0xD1, 0xD0, 0xA4, 0xD1, 0xFF},  // the tom at step 3
                 Bytes{0xD1, 0xD2, 0xFF}, Bytes{0xD1, 0xD2, 0xFF}};
  song.restart = {4, 1, 1, 1};
  song.loop_step = 2;
  song.voices = 0x03F;
  return song;
}

HandMadeSong EmptyLoopSong() {
  HandMadeSong song;
  song.instruments = {kLead};
  song.blocks = {Bytes{0x00, 0x3C, 0xD2, 0xFF}, Bytes{0xD1, 0xFF}, Bytes{0xFF},
                 Bytes{0xFF}};
  song.restart = {3, 1, 0, 0};
  song.loop_step = 3;
  return song;
}

std::vector<ExtendedCase> ExtendedPlayerCases() {
  return {
      {"drums", RhythmSong()},
      {"drums whose pairs share a pitch", RhythmSong(true)},
      {"a loop point", LoopSong()},
      {"the voices 1 to 8", VoicesSong()},
      {"drums, a loop point and the voices 0 to 5", RhythmLoopSong()},
      {"a loop of no steps", EmptyLoopSong()},
  };
}

int64_t LastRestartCall(const PlayerInput& input, int64_t loops) {
  return SongSteps(input) + (loops - 1) * LoopSteps(input) + 1;
}

}  // namespace cmf2inc::testing
