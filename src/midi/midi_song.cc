#include "midi/midi_song.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>

#include "cmf/cmf_header.h"
#include "common/instrument.h"
#include "midi/midi_timing.h"
#include "score/reference_player.h"
#include "score/score_code.h"

namespace cmf2inc {
namespace {

constexpr int16_t kNotSounding = -1;
constexpr uint8_t kCmfNoteOffVelocity = 0x40;
constexpr int kVolumeController = 7;
constexpr int kExpressionController = 11;
constexpr int kResetControllers = 121;
// General MIDI's start: volume 100, expression 127.
constexpr uint8_t kFirstVolume = 100;
constexpr uint8_t kFullLevel = 127;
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

// The velocity, volume and expression of a note as one velocity: their
// product as fractions of 127, at least 1 (a velocity of 0 is a note off).
uint8_t CombinedVelocity(int velocity, int volume, int expression) {
  const int64_t product = int64_t{velocity} * volume * expression;
  const int64_t scale = int64_t{kFullLevel} * kFullLevel;
  return static_cast<uint8_t>(
      std::clamp<int64_t>((product + scale / 2) / scale, 1, kFullLevel));
}

// The CMF song's channel for each note of a MIDI channel: the same but in
// rhythm mode, whose drums have channels 11 to 15.
struct ChannelMap {
  std::array<uint8_t, kMidiChannels> melodic;
  bool drums_by_kind = false;

  ChannelMap() {
    for (int c = 0; c < kMidiChannels; ++c) {
      melodic[c] = static_cast<uint8_t>(c);
    }
  }
  int CmfChannel(int channel, uint8_t key) const {
    if (drums_by_kind && channel == kPercussionChannel) {
      return kFirstRhythmChannel + MidiDrumOf(key);
    }
    return melodic[channel];
  }
  static constexpr int kFirstRhythmChannel = 11;
};

// Rhythm mode's channels: the drums on 11 to 15, and the melodic channels
// that were there on the CMF channels below 11 that play nothing, 9 (the
// drums' own) first; where none is left, on the one that plays fewest
// notes.
ChannelMap RhythmChannels(std::array<int, kMidiChannels> notes) {
  ChannelMap map;
  map.drums_by_kind = true;
  notes[kPercussionChannel] = 0;
  std::vector<int> free = {kPercussionChannel};
  for (int c = 0; c < ChannelMap::kFirstRhythmChannel; ++c) {
    if (c != kPercussionChannel && notes[c] == 0) free.push_back(c);
  }
  size_t next_free = 0;
  for (int c = ChannelMap::kFirstRhythmChannel; c < kMidiChannels; ++c) {
    if (notes[c] == 0) continue;
    int to = 0;
    if (next_free < free.size()) {
      to = free[next_free++];
    } else {
      for (int t = 1; t < ChannelMap::kFirstRhythmChannel; ++t) {
        if (notes[t] < notes[to]) to = t;
      }
    }
    map.melodic[c] = static_cast<uint8_t>(to);
    notes[to] += notes[c];
  }
  return map;
}

// What a walk over the song does with each note the bank can play, at its
// clock tick (on its CMF channel): the first walk counts them, the second
// writes them.
class NoteSink {
 public:
  virtual void NoteOn(int64_t tick, int channel, uint8_t note, uint8_t velocity,
                      int instrument) = 0;
  virtual void NoteOff(int64_t tick, int channel, uint8_t note) = 0;

 protected:
  ~NoteSink() = default;
};

// Takes the merged MIDI events and hands the notes the bank can play on.
class NoteCollector {
 public:
  NoteCollector(const Bank& bank, const ChannelMap& channels,
                MidiPassedOver& passed, NoteSink& sink)
      : bank_(bank), channels_(channels), passed_(passed), sink_(sink) {
    for (auto& channel : sounding_) channel.fill(kNotSounding);
    volume_.fill(kFirstVolume);
    expression_.fill(kFullLevel);
  }

  void Take(const MidiEvent& event, int64_t tick) {
    switch (event.kind) {
      case MidiEvent::kNoteOn: NoteOn(event, tick); break;
      case MidiEvent::kNoteOff: NoteOff(event.channel, event.key, tick); break;
      case MidiEvent::kProgram: program_[event.channel] = event.key; break;
      case MidiEvent::kController: Controller(event); break;
      case MidiEvent::kPitchBend:
        ++passed_.pitch_bends;
        if (event.bend != 0x2000) ++passed_.bent;
        break;
      case MidiEvent::kKeyPressure: ++passed_.key_pressure; break;
      case MidiEvent::kChannelPressure: ++passed_.channel_pressure; break;
      case MidiEvent::kSystemExclusive: ++passed_.system_exclusive; break;
      case MidiEvent::kOtherMeta: ++passed_.other_meta; break;
      case MidiEvent::kTempo:
      case MidiEvent::kEndOfTrack: break;
    }
  }

  // A note without a note off sounds to the song's end.
  bool AnySounding() const {
    for (const auto& channel : sounding_) {
      for (int note : channel) {
        if (note != kNotSounding) return true;
      }
    }
    return false;
  }

 private:
  void Controller(const MidiEvent& event) {
    ++passed_.controllers;
    const int channel = event.channel;
    if (event.key == kVolumeController || event.key == kExpressionController) {
      ++passed_.level_controllers;
      if (sounding_count_[channel] > 0) ++passed_.level_changes_in_notes;
      (event.key == kVolumeController ? volume_ : expression_)[channel] =
          event.value;
      return;
    }
    if (event.key == kResetControllers) expression_[channel] = kFullLevel;
    if (!IsSetUpController(event.key)) ++passed_.heard_controllers;
  }

  void NoteOn(const MidiEvent& event, int64_t tick) {
    const int instrument = event.channel == kPercussionChannel
                               ? Bank::DrumSlot(event.key)
                               : program_[event.channel];
    const BankInstrument* bank_instrument = bank_.Slot(instrument);
    if (bank_instrument == nullptr) {
      PassOver(event.channel, instrument);
      return;
    }
    const uint8_t note = IntoNoteRange(bank_instrument->NoteFor(event.key));
    // A key struck again while it sounds ends its note first.
    NoteOff(event.channel, event.key, tick);
    passed_.velocities_min = std::min<int>(passed_.velocities_min, event.value);
    passed_.velocities_max = std::max<int>(passed_.velocities_max, event.value);
    sounding_[event.channel][event.key] = note;
    ++sounding_count_[event.channel];
    sink_.NoteOn(tick, channels_.CmfChannel(event.channel, event.key), note,
                 CombinedVelocity(event.value, volume_[event.channel],
                                  expression_[event.channel]),
                 instrument);
  }

  // A note the bank has no instrument for is left out, and counted.
  void PassOver(int channel, int slot) {
    MidiPassedOver& passed = passed_;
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
    int16_t& sounding = sounding_[channel][key];
    if (sounding == kNotSounding) return;
    sink_.NoteOff(tick, channels_.CmfChannel(channel, key),
                  static_cast<uint8_t>(sounding));
    sounding = kNotSounding;
    --sounding_count_[channel];
  }

  const Bank& bank_;
  const bool has_percussion_ = bank_.HasPercussion();
  const ChannelMap& channels_;
  MidiPassedOver& passed_;
  NoteSink& sink_;
  std::array<uint8_t, kMidiChannels> program_{};
  // The note each key plays while it sounds.
  std::array<std::array<int16_t, 128>, kMidiChannels> sounding_;
  std::array<int, kMidiChannels> sounding_count_{};
  std::array<uint8_t, kMidiChannels> volume_;
  std::array<uint8_t, kMidiChannels> expression_;
};

// Where a walk ends: the end of track, or a loop end that cuts the song.
struct WalkEnd {
  int64_t end = 0;        // clock ticks
  bool sounding = false;  // a note sounds to it
  int64_t loop_start = -1;
  int64_t loop_end = -1;
};

// A loop mark of the song: a marker's or text's, or controller 111's start.
MidiEvent::LoopMark LoopMarkOf(const MidiEvent& event) {
  constexpr int kLoopStartController = 111;
  if (event.kind == MidiEvent::kController &&
      event.key == kLoopStartController) {
    return MidiEvent::kLoopStartMark;
  }
  return event.kind == MidiEvent::kOtherMeta ? event.mark : MidiEvent::kNoMark;
}

// One walk over the song's events on the clock, to its end of track, or
// with `loop_marks` to its first loop end (after its loop start, if any).
WalkEnd WalkNotes(const MidiFile& file, const Bank& bank, int ticks_per_second,
                  const ChannelMap& channels, bool loop_marks,
                  MidiPassedOver& passed, NoteSink& sink) {
  TempoClock clock(file.ticks_per_quarter, ticks_per_second);
  NoteCollector collector(bank, channels, passed, sink);
  MergedTracks merged(file);
  MidiEvent event;
  WalkEnd walk;
  while (merged.Next(event)) {
    const int64_t tick = clock.ClockTickAt(event.tick);
    if (event.kind == MidiEvent::kTempo) {
      clock.SetTempo(std::max<uint32_t>(event.tempo, 1));
    }
    if (loop_marks) [[unlikely]] {
      const MidiEvent::LoopMark mark = LoopMarkOf(event);
      if (mark == MidiEvent::kLoopStartMark && walk.loop_start < 0) {
        walk.loop_start = tick;
      } else if (mark == MidiEvent::kLoopEndMark) {
        walk.loop_end = walk.end = tick;
        walk.sounding = collector.AnySounding();
        return walk;
      }
    }
    collector.Take(event, tick);
  }
  walk.sounding = collector.AnySounding();
  // Every event lies at the end or before it.
  walk.end = clock.ClockTickAt(file.end_tick);
  return walk;
}

// The notes of each channel (walk 0 of a rhythm mode song).
class ChannelCensus : public NoteSink {
 public:
  void NoteOn(int64_t, int channel, uint8_t, uint8_t, int) override {
    ++notes_[channel];
  }
  void NoteOff(int64_t, int, uint8_t) override {}
  const std::array<int, kMidiChannels>& notes() const { return notes_; }

 private:
  std::array<int, kMidiChannels> notes_{};
};

int VariableLengthSize(uint64_t value) {
  int size = 1;
  while (value >>= 7) ++size;
  return size;
}

void AppendVariableLength(std::vector<uint8_t>& bytes, uint64_t value) {
  uint8_t groups[10];
  int count = 0;
  do {
    groups[count++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (count-- > 0) {
    bytes.push_back(groups[count] | (count > 0 ? 0x80 : 0));
  }
}

// The first walk: how many notes each bank instrument plays, in the order
// of first use, the channels that play them, where the last ends, and what
// the events will take in the CMF song.
class NoteCensus : public NoteSink {
 public:
  NoteCensus() { channel_instrument_.fill(-1); }

  void NoteOn(int64_t tick, int channel, uint8_t, uint8_t,
              int instrument) override {
    if (count_[instrument]++ == 0) first_use_.push_back(instrument);
    channels_[channel] = true;
    // Its first note may find its program on the channel already: this
    // counts a change for it all the same.
    if (channel_instrument_[channel] != instrument) {
      channel_instrument_[channel] = instrument;
      event_bytes_ += kProgramChangeSize;
    }
    Event(tick);
  }
  void NoteOff(int64_t tick, int, uint8_t) override { Event(tick); }

  const std::array<int, Bank::kSlots>& count() const { return count_; }
  const std::vector<int>& first_use() const { return first_use_; }
  const std::array<bool, kMidiChannels>& channels() const { return channels_; }
  int64_t last_tick() const { return last_tick_; }
  // At most what the events and the end take, in bytes.
  size_t EventBytes(int64_t end) const {
    return event_bytes_ + VariableLengthSize(end - last_tick_) + 3;
  }

 private:
  // A program change, its delta of 0 before the note's included.
  static constexpr size_t kProgramChangeSize = 3;

  void Event(int64_t tick) {
    event_bytes_ += VariableLengthSize(tick - last_tick_) + 3;
    last_tick_ = tick;
  }

  std::array<int, Bank::kSlots> count_{};
  std::vector<int> first_use_;
  std::array<bool, kMidiChannels> channels_{};
  std::array<int, kMidiChannels> channel_instrument_;
  int64_t last_tick_ = 0;
  size_t event_bytes_ = 0;
};

// Programs are numbered by how many notes use them, ties by first use.
void NumberPrograms(const NoteCensus& census, MidiSong& song,
                    std::array<int, Bank::kSlots>& program) {
  song.instruments = census.first_use();
  const std::array<int, Bank::kSlots>& count = census.count();
  std::stable_sort(song.instruments.begin(), song.instruments.end(),
                   [&count](int a, int b) { return count[a] > count[b]; });
  for (size_t i = 0; i < song.instruments.size(); ++i) {
    program[song.instruments[i]] = static_cast<int>(i);
    song.program_notes.push_back(count[song.instruments[i]]);
    song.notes += count[song.instruments[i]];
  }
}

void PutWord(std::vector<uint8_t>& bytes, int64_t at, uint16_t word) {
  bytes[at] = word & 0xFF;
  bytes[at + 1] = word >> 8;
}

// The header and one record per program.
void AppendHeader(const Bank& bank, const MidiSong& song,
                  const std::array<bool, kMidiChannels>& channels,
                  std::vector<uint8_t>& bytes) {
  bytes.assign(kCmfHeaderSize, 0);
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
  for (int c = 0; c < kMidiChannels; ++c) {
    bytes[kChannelsInUseField + c] = channels[c] ? 1 : 0;
  }
  for (int instrument : song.instruments) {
    const InstrumentRegisters& registers = bank.Slot(instrument)->registers;
    bytes.insert(bytes.end(), registers.begin(), registers.end());
    bytes.resize(bytes.size() + kInstrumentRecordSize - registers.size(), 0);
  }
  assert(bytes.size() == music);
}

// The second walk: the events, a program change where a channel's note
// needs another program, note ons and note offs.
class CmfEventWriter : public NoteSink {
 public:
  CmfEventWriter(const std::array<int, Bank::kSlots>& program,
                 std::vector<uint8_t>& bytes)
      : program_(program), bytes_(bytes) {
    // A CMF channel c starts on program c.
    for (int c = 0; c < kMidiChannels; ++c) channel_program_[c] = c;
  }

  void NoteOn(int64_t tick, int channel, uint8_t note, uint8_t velocity,
              int instrument) override {
    const int program = program_[instrument];
    if (channel_program_[channel] != program) {
      WaitFor(tick);
      bytes_.push_back(static_cast<uint8_t>(0xC0 | channel));
      bytes_.push_back(static_cast<uint8_t>(program));
      channel_program_[channel] = program;
    }
    WaitFor(tick);
    bytes_.insert(bytes_.end(),
                  {static_cast<uint8_t>(0x90 | channel), note, velocity});
  }
  void NoteOff(int64_t tick, int channel, uint8_t note) override {
    WaitFor(tick);
    bytes_.insert(bytes_.end(), {static_cast<uint8_t>(0x80 | channel), note,
                                 kCmfNoteOffVelocity});
  }
  void End(int64_t tick) {
    WaitFor(tick);
    bytes_.insert(bytes_.end(), {0xFF, 0x2F, 0x00});
  }
  // Rhythm mode on, before the first note.
  static constexpr size_t kRhythmModeSize = 4;
  void RhythmMode() {
    WaitFor(0);
    bytes_.insert(bytes_.end(), {0xB0, 0x67, 0x01});
  }

 private:
  void WaitFor(int64_t tick) {
    assert(tick >= now_);
    AppendVariableLength(bytes_, static_cast<uint64_t>(tick - now_));
    now_ = tick;
  }

  const std::array<int, Bank::kSlots>& program_;
  std::vector<uint8_t>& bytes_;
  std::array<int, kMidiChannels> channel_program_;
  int64_t now_ = 0;
};

}  // namespace

int MidiDrumOf(int key) {
  switch (key) {
    case 35:
    case 36: return kBassDrum;
    case 37:
    case 38:
    case 39:
    case 40: return kSnare;
    case 42:
    case 44:
    case 46: return kHiHat;
    case 49:
    case 51:
    case 52:
    case 53:
    case 55:
    case 57:
    case 59:
    case 80:
    case 81: return kCymbal;
    default: return kTom;
  }
}

Status MakeMidiSong(const MidiFile& file, const Bank& bank,
                    int ticks_per_second, MidiSong& song,
                    const MidiSongOptions& options) {
  song = MidiSong();
  song.ticks_per_second = ticks_per_second;
  ChannelMap channels;
  if (options.rhythm) {
    ChannelCensus census;
    MidiPassedOver counted_here;
    WalkNotes(file, bank, ticks_per_second, channels, options.loop_marks,
              counted_here, census);
    if (census.notes()[kPercussionChannel] > 0) {
      channels = RhythmChannels(census.notes());
      song.rhythm = true;
    }
  }
  NoteCensus census;
  const WalkEnd walk = WalkNotes(file, bank, ticks_per_second, channels,
                                 options.loop_marks, song.passed_over, census);
  song.end = walk.end;
  song.loop_end = walk.loop_end;
  // A loop end alone loops the whole song.
  if (walk.loop_start >= 0 || walk.loop_end >= 0) {
    song.loop_start = std::max<int64_t>(walk.loop_start, 0);
  }
  // Silence up to an end the score cannot reach is no part of the song.
  if (walk.end > kLastScoreTick && !walk.sounding &&
      census.last_tick() <= kLastScoreTick) {
    song.end = census.last_tick();
    song.late_end = walk.end;
  }
  song.title = file.title;
  std::array<int, Bank::kSlots> program{};
  NumberPrograms(census, song, program);
  // A bank of drums on every key can give a song more instruments than the
  // CMF header's one byte counts.
  if (song.instruments.size() > kMostInstruments) {
    return Status::Failure(
        kExitNotConverted,
        "the song uses " + std::to_string(song.instruments.size()) +
            " instruments of the bank, more than the " +
            std::to_string(kMostInstruments) + " a CMF song holds");
  }

  AppendHeader(bank, song, census.channels(), song.cmf);
  // Never grown past: a copy of a song of tens of MiB would double it.
  const size_t room = song.cmf.size() + census.EventBytes(song.end) +
                      (song.rhythm ? CmfEventWriter::kRhythmModeSize : 0);
  song.cmf.reserve(room);
  CmfEventWriter writer(program, song.cmf);
  if (song.rhythm) writer.RhythmMode();
  MidiPassedOver counted_already;
  WalkNotes(file, bank, ticks_per_second, channels, options.loop_marks,
            counted_already, writer);
  writer.End(song.end);
  assert(song.cmf.size() <= room);
  return Status();
}

}  // namespace cmf2inc
