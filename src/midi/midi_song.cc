#include "midi/midi_song.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>

#include "cmf/cmf_header.h"
#include "midi/midi_timing.h"
#include "score/score_code.h"

namespace cmf2inc {
namespace {

constexpr int kOctave = 12;
constexpr int kNotSounding = -1;
constexpr uint8_t kCmfVelocity = 0x40;  // the score keeps no velocity
constexpr size_t kCmfHeaderSize = 40;
constexpr int64_t kTicksPerQuarterField = 10;
constexpr int64_t kChannelsInUseField = 20;

// Controllers that set a device up and change nothing the FM song plays:
// bank select, parameter numbers and their data, reset all controllers.
bool IsSetUpController(int number) {
  switch (number) {
    case 0:
    case 32:
    case 6:
    case 38:
    case 98:
    case 99:
    case 100:
    case 101:
    case 121: return true;
    default: return false;
  }
}

uint8_t IntoNoteRange(int note) {
  while (note < 0) note += kOctave;
  while (note >= kNoteCount) note -= kOctave;
  return static_cast<uint8_t>(note);
}

// A note on or off of the CMF song, at its clock tick.
struct NoteEvent {
  int64_t tick = 0;
  bool on = false;
  int song_note = 0;  // index into MidiSong::notes
};

// Walks the merged MIDI events and keeps the notes the bank can play.
class NoteCollector {
 public:
  NoteCollector(const Bank& bank, MidiSong& song) : bank_(bank), song_(song) {
    for (auto& channel : sounding_) channel.fill(kNotSounding);
  }

  void Take(const MidiEvent& event, int64_t tick) {
    MidiPassedOver& passed = song_.passed_over;
    switch (event.kind) {
      case MidiEvent::kNoteOn: NoteOn(event, tick); break;
      case MidiEvent::kNoteOff: NoteOff(event.channel, event.key, tick); break;
      case MidiEvent::kProgram: program_[event.channel] = event.key; break;
      case MidiEvent::kController:
        ++passed.controllers;
        if (!IsSetUpController(event.key)) ++passed.heard_controllers;
        break;
      case MidiEvent::kPitchBend:
        ++passed.pitch_bends;
        if (event.bend != 0x2000) ++passed.bent;
        break;
      case MidiEvent::kKeyPressure: ++passed.key_pressure; break;
      case MidiEvent::kChannelPressure: ++passed.channel_pressure; break;
      case MidiEvent::kSystemExclusive: ++passed.system_exclusive; break;
      case MidiEvent::kOtherMeta: ++passed.other_meta; break;
      case MidiEvent::kTempo:
      case MidiEvent::kEndOfTrack: break;
    }
  }

  const std::vector<NoteEvent>& events() const { return events_; }

 private:
  void NoteOn(const MidiEvent& event, int64_t tick) {
    MidiNote note;
    note.start = tick;
    note.channel = event.channel;
    note.midi_note = event.key;
    note.instrument = event.channel == kPercussionChannel
                          ? Bank::DrumSlot(event.key)
                          : program_[event.channel];
    const BankInstrument* instrument = bank_.Slot(note.instrument);
    if (instrument == nullptr) {
      PassOver(event.channel, note.instrument);
      return;
    }
    note.note = IntoNoteRange(instrument->NoteFor(event.key));
    // A key struck again while it sounds ends its note first.
    NoteOff(event.channel, event.key, tick);
    MidiPassedOver& passed = song_.passed_over;
    passed.velocities_min = std::min<int>(passed.velocities_min, event.value);
    passed.velocities_max = std::max<int>(passed.velocities_max, event.value);
    sounding_[event.channel][event.key] = static_cast<int>(song_.notes.size());
    events_.push_back({tick, true, static_cast<int>(song_.notes.size())});
    song_.notes.push_back(note);
  }

  // A note the bank has no instrument for is left out, and counted.
  void PassOver(int channel, int slot) {
    MidiPassedOver& passed = song_.passed_over;
    if (channel != kPercussionChannel) {
      ++passed.programs_missing;
      std::vector<int>& programs = passed.missing_programs;
      if (std::find(programs.begin(), programs.end(), slot) == programs.end()) {
        programs.push_back(slot);
      }
    } else if (has_percussion_) {
      ++passed.drums_out_of_range;
    } else {
      ++passed.drums_without_percussion;
    }
  }

  // A key that does not sound (never struck, or left out) ends nothing.
  void NoteOff(int channel, uint8_t key, int64_t tick) {
    int& sounding = sounding_[channel][key];
    if (sounding == kNotSounding) return;
    song_.notes[sounding].end = tick;
    events_.push_back({tick, false, sounding});
    sounding = kNotSounding;
  }

  const Bank& bank_;
  const bool has_percussion_ = bank_.HasPercussion();
  MidiSong& song_;
  std::array<uint8_t, kMidiChannels> program_{};
  std::array<std::array<int, 128>, kMidiChannels> sounding_;
  std::vector<NoteEvent> events_;
};

// Programs are numbered by how many notes use them, ties by first use.
void NumberPrograms(MidiSong& song) {
  std::array<int, Bank::kSlots> count{};
  std::vector<int> first_use;
  for (const MidiNote& note : song.notes) {
    if (count[note.instrument]++ == 0) first_use.push_back(note.instrument);
  }
  song.instruments = first_use;
  std::stable_sort(song.instruments.begin(), song.instruments.end(),
                   [&count](int a, int b) { return count[a] > count[b]; });
  std::array<int, Bank::kSlots> program{};
  for (size_t i = 0; i < song.instruments.size(); ++i) {
    program[song.instruments[i]] = static_cast<int>(i);
  }
  for (MidiNote& note : song.notes) note.program = program[note.instrument];
}

void PutWord(std::vector<uint8_t>& bytes, int64_t at, uint16_t word) {
  bytes[at] = word & 0xFF;
  bytes[at + 1] = word >> 8;
}

void AppendDelta(std::vector<uint8_t>& bytes, uint32_t delta) {
  uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = delta & 0x7F;
    delta >>= 7;
  } while (delta != 0);
  while (count-- > 0) {
    bytes.push_back(groups[count] | (count > 0 ? 0x80 : 0));
  }
}

// The header, one record per program, and the events: a program change
// where a channel's note needs another program, note ons and note offs.
std::vector<uint8_t> CmfBytes(const Bank& bank, const MidiSong& song,
                              const std::vector<NoteEvent>& events) {
  std::vector<uint8_t> bytes(kCmfHeaderSize, 0);
  std::copy(kCmfSignature.begin(), kCmfSignature.end(), bytes.begin());
  PutWord(bytes, 4, 0x0101);  // version 1.1
  const size_t music =
      kCmfHeaderSize + song.instruments.size() * kInstrumentRecordSize;
  PutWord(bytes, kInstrumentBlockOffsetField, kCmfHeaderSize);
  PutWord(bytes, kMusicBlockOffsetField, static_cast<uint16_t>(music));
  PutWord(bytes, kTicksPerQuarterField,
          static_cast<uint16_t>(song.ticks_per_second / 2));
  PutWord(bytes, kTicksPerSecondField,
          static_cast<uint16_t>(song.ticks_per_second));
  PutWord(bytes, kInstrumentCountField,
          static_cast<uint16_t>(song.instruments.size()));
  for (const MidiNote& note : song.notes) {
    bytes[kChannelsInUseField + note.channel] = 1;
  }
  for (int instrument : song.instruments) {
    const InstrumentRegisters& registers = bank.Slot(instrument)->registers;
    bytes.insert(bytes.end(), registers.begin(), registers.end());
    bytes.resize(bytes.size() + kInstrumentRecordSize - registers.size(), 0);
  }
  assert(bytes.size() == music);

  // A CMF channel c starts on program c.
  std::array<int, kMidiChannels> channel_program{};
  for (int c = 0; c < kMidiChannels; ++c) channel_program[c] = c;
  int64_t now = 0;
  const auto wait_for = [&](int64_t tick) {
    AppendDelta(bytes, static_cast<uint32_t>(tick - now));
    now = tick;
  };
  for (const NoteEvent& event : events) {
    const MidiNote& note = song.notes[event.song_note];
    if (event.on && channel_program[note.channel] != note.program) {
      wait_for(event.tick);
      bytes.push_back(static_cast<uint8_t>(0xC0 | note.channel));
      bytes.push_back(static_cast<uint8_t>(note.program));
      channel_program[note.channel] = note.program;
    }
    wait_for(event.tick);
    bytes.push_back(
        static_cast<uint8_t>((event.on ? 0x90 : 0x80) | note.channel));
    bytes.push_back(note.note);
    bytes.push_back(kCmfVelocity);
  }
  wait_for(song.end);
  bytes.insert(bytes.end(), {0xFF, 0x2F, 0x00});
  return bytes;
}

}  // namespace

Status MakeMidiSong(const MidiFile& file, const Bank& bank,
                    int ticks_per_second, MidiSong& song) {
  song = MidiSong();
  song.ticks_per_second = ticks_per_second;
  TempoClock clock(file.ticks_per_quarter, ticks_per_second);
  NoteCollector collector(bank, song);
  for (const MidiEvent& event : MergeTracks(file.events)) {
    const int64_t tick = clock.ClockTickAt(event.tick);
    if (event.kind == MidiEvent::kTempo) {
      clock.SetTempo(std::max<uint32_t>(event.tempo, 1));
    }
    collector.Take(event, tick);
  }
  // Every event lies at the end or before it.
  song.end = clock.ClockTickAt(file.end_tick);
  song.title = file.title;
  if (song.end > kLastScoreTick) {
    return Status::Failure(
        kExitNotConverted,
        "song too long: at " + std::to_string(ticks_per_second) +
            " ticks a second it lasts " + std::to_string(song.end) +
            " ticks, past the score code's limit of " +
            std::to_string(kLastScoreTick));
  }
  NumberPrograms(song);
  // A bank of drums on every key can give a song more instruments than the
  // CMF header's one byte counts.
  if (song.instruments.size() > kMostInstruments) {
    return Status::Failure(
        kExitNotConverted,
        "the song uses " + std::to_string(song.instruments.size()) +
            " instruments of the bank, more than the " +
            std::to_string(kMostInstruments) + " a CMF song holds");
  }
  song.cmf = CmfBytes(bank, song, collector.events());
  return Status();
}

}  // namespace cmf2inc
