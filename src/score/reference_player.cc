#include "score/reference_player.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace cmf2inc {
namespace {

// The carrier's 40h value for volume byte `volume` on an instrument whose
// carrier 40h byte is `loaded`: FCh to FFh keep the instrument's own
// level, each step of volume / 4 below that attenuates the carrier by one
// more 0.75 dB, down to the chip's quietest level. The key scale level is
// the instrument's.
uint8_t CarrierLevel(uint8_t loaded, uint8_t volume) {
  const int attenuation = (loaded & kAttenuation) + (0x3F - (volume >> 2));
  return static_cast<uint8_t>((loaded & kKeyScaleLevel) |
                              std::min<int>(kAttenuation, attenuation));
}

// The code at `position`, or an end code where the bytes end or end inside
// a code.
ScoreCode CodeAt(std::span<const uint8_t> bytes, size_t position) {
  if (position < bytes.size()) {
    const ScoreCode code = DecodeCode(bytes.subspan(position));
    if (code.length > 0) return code;
  }
  return ScoreCode{.kind = CodeKind::kEnd, .length = 1};
}

// The steps of `bytes` from `position` to its end.
int64_t StepsFrom(std::span<const uint8_t> bytes, size_t position) {
  int64_t steps = 0;
  for (size_t at = position;;) {
    const ScoreCode code = CodeAt(bytes, at);
    if (code.kind == CodeKind::kEnd) return steps;
    if (code.kind == CodeKind::kWait) steps += code.steps;
    at += code.length;
  }
}

// The drums in rhythm mode: the bass drum sounds on both operators of
// voice 6, each other drum on one operator of voice 7 or 8, from the
// modulator half of its record. A hit sets the voice of the snare (or, not
// hit, the hi-hat) and of the tom (or the cymbal) to that drum's pitch.
constexpr int kBassDrumVoice = 6;
constexpr std::array<int, kDrumCount> kDrumVoice = {6, 7, 8, 8, 7};
constexpr std::array<int, kDrumCount> kDrumOperator = {0x10, 0x14, 0x12, 0x15,
                                                       0x11};
constexpr uint16_t kDrumVoices = kAllVoicesMask & ~kMelodicVoicesOfRhythmMode;

// The drum whose pitch a hit of `drums` sets on the voice that `first` and
// `second` share, or kDrumCount when neither is hit or both have one pitch.
Drum PitchedDrum(const RhythmTable& rhythm, int drums, Drum first,
                 Drum second) {
  if ((drums & (DrumBit(first) | DrumBit(second))) == 0 ||
      rhythm.notes[first] == rhythm.notes[second]) {
    return kDrumCount;
  }
  return (drums & DrumBit(first)) != 0 ? first : second;
}

}  // namespace

int64_t SongSteps(const PlayerInput& input) {
  int64_t longest = 0;
  for (const std::span<const uint8_t> bytes : input.blocks) {
    longest = std::max(longest, StepsFrom(bytes, 0));
  }
  return longest;
}

int64_t LoopSteps(const PlayerInput& input) {
  int64_t longest = 0;
  for (int b = 0; b < kBlockCount; ++b) {
    if (input.blocks[b].empty()) continue;  // not in use
    longest = std::max(longest, StepsFrom(input.blocks[b], input.restart[b]));
  }
  return longest;
}

int64_t PlayedSteps(const PlayerInput& input, int64_t loops) {
  assert(loops >= 0);
  return SongSteps(input) + loops * LoopSteps(input);
}

ReferencePlayer::ReferencePlayer(const PlayerInput& input, OplRegisters& chip,
                                 int64_t loops)
    : input_(input),
      chip_(chip),
      melodic_voices_(input.rhythm ? input.voices & ~kDrumVoices
                                   : input.voices),
      played_voices_(input.rhythm ? input.voices | kDrumVoices : input.voices),
      loops_left_(loops) {
  assert(loops >= 0 && (input.voices & ~kAllVoicesMask) == 0);
}

void ReferencePlayer::Start() {
  assert(!started_);
  started_ = true;
  chip_.BeginStep(0);
  for (int reg = kTestRegister; reg <= kLastChipRegister; ++reg) {
    Write(reg, 0x00);
  }
  Write(kTestRegister, kWaveformSelect);
  const size_t loaded =
      std::min<size_t>(kVoiceCount, input_.instruments.size());
  for (size_t voice = 0; voice < loaded; ++voice) {
    LoadInstrument(static_cast<int>(voice), static_cast<int>(voice));
  }
  if (input_.rhythm) StartDrums();
  for (int b = 0; b < kBlockCount; ++b) {
    blocks_[b].done = input_.blocks[b].empty();
  }
}

bool ReferencePlayer::Step() {
  assert(started_);
  ++steps_played_;
  chip_.BeginStep(steps_played_);
  if (ended_) return true;
  PlayBlocks();
  if (!AllBlocksDone()) return false;
  // A repeat plays on in this same step; one that finds nothing to play
  // (a loop of no steps) ends the song there.
  if (loops_left_ > 0) {
    --loops_left_;
    Restart();
    if (!AllBlocksDone()) return false;
  }
  End();
  return true;
}

void ReferencePlayer::Stop() {
  assert(started_);
  End();
}

bool ReferencePlayer::all_voices_off() const {
  return std::none_of(key_block_.begin(), key_block_.end(),
                      [](uint8_t value) { return (value & kKeyOn) != 0; });
}

void ReferencePlayer::PlayBlocks() {
  for (int b = 0; b < kBlockCount; ++b) PlayBlock(b);
}

bool ReferencePlayer::AllBlocksDone() const {
  return std::all_of(blocks_.begin(), blocks_.end(),
                     [](const BlockState& block) { return block.done; });
}

void ReferencePlayer::PlayBlock(int b) {
  BlockState& block = blocks_[b];
  if (block.done) return;
  if (block.wait > 0 && --block.wait > 0) return;
  const std::span<const uint8_t> bytes = input_.blocks[b];
  for (;;) {
    const size_t at = block.position;
    const ScoreCode code = CodeAt(bytes, at);
    block.position += code.length;
    switch (code.kind) {
      case CodeKind::kVoiceEvent: PlayVoiceEvent(code); break;
      case CodeKind::kVoiceRelease:
        // The low nibble can name no voice (99h to 9Fh): nothing to end.
        if (code.voice < kVoiceCount) KeyOff(code.voice);
        break;
      case CodeKind::kUnassigned:
        if (input_.rhythm && IsDrumHit(bytes[at])) {
          PlayDrumHit(bytes[at] - kDrumHitBase);
        }
        break;
      case CodeKind::kWait: block.wait = code.steps; return;
      case CodeKind::kEnd: block.done = true; return;
    }
  }
}

void ReferencePlayer::PlayVoiceEvent(const ScoreCode& code) {
  const int voice = code.voice;
  KeyOff(voice);
  // A program past the instruments loads nothing: the voice keeps its own.
  if (code.selector != kKeepProgram &&
      code.selector <= input_.instruments.size()) {
    LoadInstrument(code.selector - 1, voice);
  }
  const OplPitch pitch = PitchOfNote(code.note & 0x7F);
  Write(kFrequencyLowBase + voice, static_cast<uint8_t>(pitch.fnumber & 0xFF));
  if (code.has_volume()) {
    Write(kLevelBase + kCarrierOffset[voice],
          CarrierLevel(carrier_level_[voice], code.volume));
  }
  key_block_[voice] = KeyOnValue(pitch);
  Write(kKeyBlockBase + voice, key_block_[voice]);
}

// Each hit drum sounds anew: its bit cleared, then set. The voice it
// shares takes its pitch first, unless the drums of that voice have one.
void ReferencePlayer::PlayDrumHit(int drums) {
  const RhythmTable& rhythm = *input_.rhythm;
  for (const auto& [first, second] :
       {std::pair{kSnare, kHiHat}, std::pair{kTom, kCymbal}}) {
    const Drum drum = PitchedDrum(rhythm, drums, first, second);
    if (drum != kDrumCount) SetPitch(kDrumVoice[drum], rhythm.notes[drum]);
  }
  Write(kRhythmRegister, static_cast<uint8_t>(rhythm_ & ~drums));
  rhythm_ = static_cast<uint8_t>(rhythm_ | drums);
  Write(kRhythmRegister, rhythm_);
}

// Rhythm mode on, each drum's record into its operators, and the three
// voices at the pitches of the bass drum, the snare and the tom.
void ReferencePlayer::StartDrums() {
  const RhythmTable& rhythm = *input_.rhythm;
  rhythm_ = kRhythmMode;
  Write(kRhythmRegister, rhythm_);
  LoadRecord(rhythm.records[kBassDrum], kBassDrumVoice);
  for (const Drum drum : {kSnare, kTom, kCymbal, kHiHat}) {
    LoadOperator(rhythm.records[drum], kDrumOperator[drum], kDrumVoice[drum]);
  }
  for (const Drum drum : {kBassDrum, kSnare, kTom}) {
    SetPitch(kDrumVoice[drum], rhythm.notes[drum]);
  }
}

// A voice's pitch without a key-on: the drums' keys are in BDh.
void ReferencePlayer::SetPitch(int voice, int note) {
  const OplPitch pitch = PitchOfNote(note & 0x7F);
  Write(kFrequencyLowBase + voice, static_cast<uint8_t>(pitch.fnumber & 0xFF));
  key_block_[voice] = static_cast<uint8_t>(KeyOnValue(pitch) & ~kKeyOn);
  Write(kKeyBlockBase + voice, key_block_[voice]);
}

void ReferencePlayer::LoadInstrument(int instrument, int voice) {
  LoadRecord(input_.instruments[instrument], voice);
}

void ReferencePlayer::LoadRecord(const InstrumentRegisters& bytes, int voice) {
  const int modulator = kModulatorOffset[voice];
  const int carrier = kCarrierOffset[voice];
  // The record's order: modulator and carrier of each base, then C0h.
  const std::array<int, kInstrumentRegisterCount> registers = {
      kCharacterBase + modulator,
      kCharacterBase + carrier,
      kLevelBase + modulator,
      kLevelBase + carrier,
      kAttackDecayBase + modulator,
      kAttackDecayBase + carrier,
      kSustainReleaseBase + modulator,
      kSustainReleaseBase + carrier,
      kWaveformBase + modulator,
      kWaveformBase + carrier,
      kFeedbackBase + voice};
  for (size_t i = 0; i < kInstrumentRegisterCount; ++i) {
    Write(registers[i], bytes[i]);
  }
  carrier_level_[voice] = bytes[3];
}

// The modulator half of a record (bytes 0, 2, 4, 6 and 8) into operator
// `op`, and its byte 10 into C0h of `voice`.
void ReferencePlayer::LoadOperator(const InstrumentRegisters& bytes, int op,
                                   int voice) {
  const std::array<int, 5> bases = {kCharacterBase, kLevelBase,
                                    kAttackDecayBase, kSustainReleaseBase,
                                    kWaveformBase};
  for (size_t i = 0; i < bases.size(); ++i) Write(bases[i] + op, bytes[2 * i]);
  Write(kFeedbackBase + voice, bytes[10]);
}

void ReferencePlayer::KeyOff(int voice) {
  key_block_[voice] &= ~kKeyOn;
  Write(kKeyBlockBase + voice, key_block_[voice]);
}

// Every melodic voice keyed off, and each block in use from its restart.
// Without a loop point the restart is the song's start, whose first notes
// count on voice v holding program v: the instruments go in again first.
void ReferencePlayer::Restart() {
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    if (melodic_voices_ >> voice & 1) KeyOff(voice);
  }
  if (!input_.loop_step) {
    for (int voice = 0; voice < kVoiceCount; ++voice) {
      if ((melodic_voices_ >> voice & 1) &&
          static_cast<size_t>(voice) < input_.instruments.size()) {
        LoadInstrument(voice, voice);
      }
    }
  }
  for (int b = 0; b < kBlockCount; ++b) {
    if (input_.blocks[b].empty()) continue;  // not in use
    blocks_[b] = {.position = input_.restart[b], .wait = 0, .done = false};
  }
  PlayBlocks();
}

// Rhythm mode off, then every voice the listing plays on keyed off and
// given the fastest release: a key-off alone lets a voice ring on for ever
// when its instrument has no release (release rate 0). Whatever the
// instrument, the voice dies away within a few milliseconds and stays
// silent until its next key-on.
void ReferencePlayer::End() {
  ended_ = true;
  if (input_.rhythm) {
    rhythm_ = 0;
    Write(kRhythmRegister, rhythm_);
  }
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    if ((played_voices_ >> voice & 1) == 0) continue;
    KeyOff(voice);
    Write(kSustainReleaseBase + kModulatorOffset[voice], kFastestRelease);
    Write(kSustainReleaseBase + kCarrierOffset[voice], kFastestRelease);
  }
}

}  // namespace cmf2inc
