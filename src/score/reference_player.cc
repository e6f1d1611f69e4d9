#include "score/reference_player.h"

#include <algorithm>
#include <cassert>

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

}  // namespace

int64_t SongSteps(const PlayerInput& input) {
  int64_t longest = 0;
  for (const std::span<const uint8_t> bytes : input.blocks) {
    int64_t steps = 0;
    for (size_t at = 0;;) {
      const ScoreCode code = CodeAt(bytes, at);
      if (code.kind == CodeKind::kEnd) break;
      if (code.kind == CodeKind::kWait) steps += code.steps;
      at += code.length;
    }
    longest = std::max(longest, steps);
  }
  return longest;
}

ReferencePlayer::ReferencePlayer(const PlayerInput& input, OplRegisters& chip)
    : input_(input), chip_(chip) {}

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
  for (int b = 0; b < kBlockCount; ++b) {
    blocks_[b].done = input_.blocks[b].empty();
  }
}

bool ReferencePlayer::Step() {
  assert(started_);
  ++steps_played_;
  chip_.BeginStep(steps_played_);
  if (ended_) return true;
  for (int b = 0; b < kBlockCount; ++b) PlayBlock(b);
  ended_ = std::all_of(blocks_.begin(), blocks_.end(),
                       [](const BlockState& block) { return block.done; });
  if (ended_) SilenceEveryVoice();
  return ended_;
}

void ReferencePlayer::Stop() {
  assert(started_);
  SilenceEveryVoice();
}

bool ReferencePlayer::all_voices_off() const {
  return std::none_of(key_block_.begin(), key_block_.end(),
                      [](uint8_t value) { return (value & kKeyOn) != 0; });
}

void ReferencePlayer::PlayBlock(int b) {
  BlockState& block = blocks_[b];
  if (block.done) return;
  if (block.wait > 0 && --block.wait > 0) return;
  const std::span<const uint8_t> bytes = input_.blocks[b];
  for (;;) {
    const ScoreCode code = CodeAt(bytes, block.position);
    block.position += code.length;
    switch (code.kind) {
      case CodeKind::kVoiceEvent: PlayVoiceEvent(code); break;
      case CodeKind::kVoiceRelease:
        // The low nibble can name no voice (99h to 9Fh): nothing to end.
        if (code.voice < kVoiceCount) KeyOff(code.voice);
        break;
      case CodeKind::kUnassigned: break;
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

void ReferencePlayer::LoadInstrument(int instrument, int voice) {
  const InstrumentRegisters& bytes = input_.instruments[instrument];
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

void ReferencePlayer::KeyOff(int voice) {
  key_block_[voice] &= ~kKeyOn;
  Write(kKeyBlockBase + voice, key_block_[voice]);
}

// A key-off alone lets a voice ring on for ever when its instrument has no
// release (release rate 0). After it, both operators get the fastest
// release: whatever the instrument, the voice dies away within a few
// milliseconds and stays silent until its next key-on.
void ReferencePlayer::SilenceEveryVoice() {
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    KeyOff(voice);
    Write(kSustainReleaseBase + kModulatorOffset[voice], kFastestRelease);
    Write(kSustainReleaseBase + kCarrierOffset[voice], kFastestRelease);
  }
}

}  // namespace cmf2inc
