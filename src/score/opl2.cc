#include "score/opl2.h"

#include <cassert>

namespace cmf2inc {
namespace {

// The F-numbers of C to B within any block: block 4 holds A4 (note 69) at
// 580, 439.99 Hz, with the chip's 49,716 Hz rate.
constexpr std::array<int, 12> kFnumbers = {345, 365, 387, 410, 435, 460,
                                           488, 517, 547, 580, 615, 651};
constexpr int kTopBlock = 7;
constexpr int kTopFnumber = 1023;

}  // namespace

bool IsChipRegister(int reg) {
  assert(reg >= 0 && reg <= 0xFF);
  if (reg <= 0x1F) return (reg >= 0x01 && reg <= 0x04) || reg == 0x08;
  if (reg == 0xBD) return true;
  const int base = reg & 0xF0;
  if (base == kFrequencyLowBase || base == kKeyBlockBase ||
      base == kFeedbackBase) {
    return (reg & 0x0F) < kVoiceCount;
  }
  if (base == 0xD0) return false;
  // 20h to 9Fh and E0h to FFh: operator offsets 00h to 15h, in groups of
  // three voices (00h-05h, 08h-0Dh, 10h-15h).
  const int offset = reg & 0x1F;
  return offset <= 0x15 && (offset & 0x07) <= 0x05;
}

OplPitch PitchOfNote(int note) {
  assert(note >= 0 && note < kNoteCount);
  OplPitch pitch;
  const int block = note / 12 - 1;
  const int fnumber = kFnumbers[note % 12];
  if (block < 0) {
    pitch.block = 0;
    pitch.fnumber = fnumber >> 1;
  } else if (block > kTopBlock) {
    pitch.block = kTopBlock;
    pitch.fnumber = fnumber << (block - kTopBlock);
    while (pitch.fnumber > kTopFnumber) pitch.fnumber >>= 1;
  } else {
    pitch.block = block;
    pitch.fnumber = fnumber;
  }
  return pitch;
}

}  // namespace cmf2inc
