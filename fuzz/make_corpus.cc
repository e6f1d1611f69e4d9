// cmf_fuzz_corpus OUT_DIR: writes the fuzzer's seed songs into OUT_DIR.
//
// Each seed reaches one path of the converter that random bytes would take
// long to find: a sound song, songs cut short, running status, long gaps,
// all channels, statuses the score code cannot hold, meta events, long delta
// times, take-overs and odd headers; and a bank of each format.
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/bank_writer.h"
#include "tools/cmf_song_writer.h"
#include "tools/midi_song_writer.h"

namespace {

using cmf2inc::CmfSongWriter;
using Bytes = std::vector<uint8_t>;

constexpr std::array<uint8_t, 11> kPiano = {0x01, 0x11, 0x4F, 0x00, 0xF1, 0xD2,
                                            0x53, 0x74, 0x00, 0x00, 0x06};
constexpr std::array<uint8_t, 11> kBass = {0x07, 0x12, 0x4F, 0x00, 0xF2, 0xF2,
                                           0x60, 0x72, 0x00, 0x00, 0x08};

// Three channels, a program change, a grid crossing.
CmfSongWriter ShortTune() {
  CmfSongWriter song;
  song.Instrument(kPiano)
      .Instrument(kBass)
      .Program(0, 1, 0)
      .NoteOn(0, 0, 60)
      .NoteOn(0, 1, 64)
      .NoteOn(0, 2, 67)
      .NoteOff(24, 0, 60)
      .NoteOn(0, 0, 62)
      .NoteOff(24, 1, 64)
      .NoteOff(0, 2, 67)
      .NoteOff(174, 0, 62)
      .EndOfTrack(0);
  return song;
}

// Two bars of chords and a melody on four programs, with controllers.
CmfSongWriter Chords() {
  CmfSongWriter song;
  song.Instrument(kPiano).Instrument(kBass).Instrument(kPiano);
  song.Program(0, 3, 2).Program(0, 4, 1).Controller(0, 0, 7, 100);
  for (int bar = 0; bar < 2; ++bar) {
    for (int channel = 0; channel < 5; ++channel) {
      song.NoteOn(0, channel, 48 + 4 * channel + bar);
    }
    for (int beat = 0; beat < 4; ++beat) {
      song.NoteOn(beat == 0 ? 3 : 45, 5, 72 + beat).NoteOff(45, 5, 72 + beat);
    }
    for (int channel = 0; channel < 5; ++channel) {
      song.NoteOff(channel == 0 ? 6 : 0, channel, 48 + 4 * channel + bar);
    }
  }
  return song.EndOfTrack(12);
}

// Note ons and note offs by running status, velocity-0 note offs, and
// controllers that carry their own running status.
CmfSongWriter RunningStatus() {
  CmfSongWriter song;
  song.Instrument(kPiano)
      .NoteOn(0, 0, 60)
      .Raw({0x06, 0x40, 0x64, 0x06, 0x3C, 0x00, 0x06, 0x40, 0x00})
      .Controller(0, 0, 7, 90)
      .Raw({0x00, 0x0A, 0x40, 0x00, 0x5B, 0x20})
      .Raw({0x0C, 0x90, 0x43, 0x64, 0x0C, 0x43, 0x00})
      .Raw({0x00, 0xD0, 0x30, 0x06, 0x20})
      .EndOfTrack(6);
  return song;
}

// A gap of a few million ticks, and gaps of just over one LongWait.
CmfSongWriter LongGaps() {
  CmfSongWriter song;
  song.NoteOn(0, 0, 60)
      .NoteOff(3'000'000, 0, 60)
      .NoteOn(4096 * 6, 1, 62)
      .NoteOff(4097 * 6, 1, 62)
      .NoteOn(97 * 6, 2, 64)
      .NoteOff(3, 2, 64);
  return song.EndOfTrack(6);
}

// Every channel, programs up to 20 (15 and above cannot be loaded), notes
// at and above 128.
CmfSongWriter AllChannels() {
  CmfSongWriter song;
  song.Instrument(kPiano);
  for (int channel = 0; channel < 16; ++channel) {
    song.Program(0, channel, channel + 5);
  }
  for (int channel = 0; channel < 16; ++channel) {
    song.NoteOn(channel % 3, channel, 40 + channel);
  }
  song.Raw({0x00, 0x90, 0x80, 0x64, 0x00, 0x90, 0xFF, 0x64});
  for (int channel = 15; channel >= 0; --channel) {
    song.NoteOff(channel % 2 ? 7 : 0, channel, 40 + channel);
  }
  return song.EndOfTrack(0);
}

// Nine sounding voices taken over again and again, then note offs of the
// notes the take-overs cut.
CmfSongWriter TakeOvers() {
  CmfSongWriter song;
  for (int i = 0; i < 30; ++i) song.NoteOn(i % 2 ? 6 : 0, i % 4, 30 + i);
  for (int i = 0; i < 30; ++i) song.NoteOff(i % 3 ? 0 : 6, i % 4, 30 + i);
  return song.EndOfTrack(6);
}

// A tempo change, a text event and a marker of 128 bytes (a two-byte
// size) in the middle of the song.
Bytes MetaEvents() {
  CmfSongWriter song;
  song.NoteOn(0, 0, 60)
      .Raw({0x06, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})
      .Raw({0x06, 0xFF, 0x01, 0x05, 'h', 'e', 'l', 'l', 'o'})
      .Raw({0x00, 0xFF, 0x06, 0x81, 0x00});
  Bytes bytes = song.Bytes();
  bytes.insert(bytes.end(), 128, 'm');
  bytes.insert(bytes.end(), {0x06, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  return bytes;
}

// A meta event whose size runs past the end of the file.
CmfSongWriter CutMetaEvent() {
  CmfSongWriter song;
  song.NoteOn(0, 0, 60).Raw({0x06, 0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0x7F, 1, 2});
  return song;
}

// Delta times of five bytes: a small time written long, the smallest true
// five-byte time (past the time limit), and one that wraps 32 bits.
CmfSongWriter LongDelta(std::initializer_list<uint8_t> delta) {
  CmfSongWriter song;
  song.NoteOn(0, 0, 60).Raw(delta).Raw({0x80, 0x3C, 0x00});
  return song.EndOfTrack(0);
}

// Statuses the score code has no use for, after a note.
CmfSongWriter Unhandled(uint8_t status) {
  CmfSongWriter song;
  song.Instrument(kPiano).NoteOn(0, 0, 60).Raw({0x0C, status, 0x01, 0x02});
  return song.EndOfTrack(0);
}

// Data bytes before any status byte.
CmfSongWriter NoStatusYet() {
  CmfSongWriter song;
  song.Raw({0x00, 0x3C, 0x64}).EndOfTrack(0);
  return song;
}

// Times at the limit of what the voice tables can tell apart.
CmfSongWriter NearTimeLimit(uint64_t gap) {
  CmfSongWriter song;
  song.NoteOn(0, 0, 60).NoteOff(gap, 0, 60);
  return song.EndOfTrack(0);
}

// Two tracks: a tempo map, then notes with running status, drums in and
// out of the bank's range, and a program change.
cmf2inc::MidiSongWriter MidiTune(int format) {
  cmf2inc::MidiSongWriter song(format, 96);
  song.Track().Tempo(0, 500000).Tempo(192, 300000).EndOfTrack(0);
  song.Track()
      .RunningStatus(true)
      .Program(0, 0, 40)
      .NoteOn(0, 0, 60)
      .NoteOn(0, 0, 64)
      .NoteOn(48, 0, 60, 0)
      .NoteOn(0, 9, 36)
      .NoteOn(0, 9, 90)
      .NoteOff(24, 9, 36)
      .Program(0, 0, 120)
      .NoteOn(100, 0, 72)
      .NoteOn(96, 0, 72, 0)
      .EndOfTrack(10);
  return song;
}

// Every kind of event the MIDI reader tells apart, in one track.
cmf2inc::MidiSongWriter MidiEveryKind() {
  cmf2inc::MidiSongWriter song(0, 480);
  song.Track()
      .Text(0)
      .SystemExclusive(0)
      .Controller(0, 1, 7, 100)
      .PitchBend(10, 1, 0x2400)
      .Raw({0, 0xA1, 60, 5, 0, 0xD1, 7})
      .NoteOn(0, 1, 60)
      .NoteOff(480, 1, 60)
      .EndOfTrack(0);
  return song;
}

Bytes Cut(Bytes bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

Bytes WithWord(Bytes bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  return bytes;
}

Bytes WithByte(Bytes bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

std::vector<std::pair<std::string, Bytes>> Seeds() {
  const Bytes tune = ShortTune().Bytes();
  std::vector<std::pair<std::string, Bytes>> seeds = {
      {"short_tune", tune},
      {"chords", Chords().Bytes()},
      {"running_status", RunningStatus().Bytes()},
      {"long_gaps", LongGaps().Bytes()},
      {"all_channels", AllChannels().Bytes()},
      {"take_overs", TakeOvers().Bytes()},
      {"meta_events", MetaEvents()},
      {"meta_event_cut", CutMetaEvent().Bytes()},
      {"delta_five_bytes_small",
       LongDelta({0x80, 0x80, 0x80, 0x81, 0x00}).Bytes()},
      {"delta_five_bytes_large",
       LongDelta({0x81, 0x80, 0x80, 0x80, 0x00}).Bytes()},
      {"delta_five_bytes_wraps",
       LongDelta({0x8F, 0xFF, 0xFF, 0xFF, 0x7F}).Bytes()},
      {"delta_ten_bytes",
       LongDelta({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})
           .Bytes()},
      {"time_limit_below", NearTimeLimit(134'217'726).Bytes()},
      {"time_limit_at", NearTimeLimit(134'217'727).Bytes()},
      {"unhandled_a0", Unhandled(0xA0).Bytes()},
      {"unhandled_e0", Unhandled(0xE3).Bytes()},
      {"unhandled_f0", Unhandled(0xF0).Bytes()},
      {"unhandled_fe", Unhandled(0xFE).Bytes()},
      {"no_status_yet", NoStatusYet().Bytes()},
      {"empty", {}},
      {"midi_format_1", MidiTune(1).Bytes()},
      {"midi_format_0_every_kind", MidiEveryKind().Bytes()},
      {"midi_cut", Cut(MidiTune(1).Bytes(), 60)},
      {"midi_format_2", MidiTune(2).Bytes()},
      {"header_only", Cut(tune, 36)},
      {"header_and_count", Cut(tune, 37)},
      {"instrument_offset_past_end", WithWord(tune, 6, 0xFFF0)},
      {"instruments_past_end", WithByte(tune, 36, 255)},
      {"music_offset_in_header", WithWord(tune, 8, 4)},
      {"music_offset_past_end", WithWord(tune, 8, 0x9000)},
  };
  // One bank of each format, and the instruments of one, named with their
  // formats' extensions.
  cmf2inc::BankFileWriter banks;
  banks.Melodic(1).four_operators = true;
  banks.Melodic(2).registers[8] = 6;  // an OPL3 waveform
  banks.Melodic(3).empty = true;
  banks.Drum(40).empty = true;
  cmf2inc::BankWriter genmidi;
  genmidi[0].flags = 4;
  seeds.insert(seeds.end(),
               {
                   {"bank.op2", genmidi.Lump()},
                   {"bank.wad", cmf2inc::BankWriter::Wad(genmidi.Lump())},
                   {"bank.wopl", banks.Wopl(2, 1)},
                   {"bank.bnk", banks.Bnk()},
                   {"bank_hmi.bnk", banks.Bnk(true)},
                   {"bank.ibk", banks.Ibk()},
                   {"bank.tmb", banks.Tmb()},
                   {"bank.ad", banks.Ail()},
                   {"bank.sb", banks.SbiRecords()},
                   {"bank.o3", banks.SbiRecords(true)},
                   {"instrument.sbi", banks.Sbi(5)},
                   {"instrument.ins", banks.Ins(5)},
               });
  // The tune cut inside its instruments, inside delta times, statuses and
  // data bytes, and just before its end event.
  for (size_t length : {50, 73, 75, 83, 88, 96, 104, 108, 110}) {
    seeds.push_back(
        {"short_tune_cut_" + std::to_string(length), Cut(tune, length)});
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cmf_fuzz_corpus OUT_DIR\n");
    return 64;
  }
  for (const auto& [name, bytes] : Seeds()) {
    // A bank's seed is named with its format's extension.
    const std::string extension =
        name.find('.') == std::string::npos ? ".cmf" : "";
    const std::string path = std::string(argv[1]) + "/" + name + extension;
    if (!cmf2inc::WriteFileBytes(path, bytes)) {
      std::fprintf(stderr, "cmf_fuzz_corpus: %s: cannot write\n", path.c_str());
      return 73;
    }
  }
  return 0;
}
