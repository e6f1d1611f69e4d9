#include "sound/opl_emulator.h"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cassert>
#include <limits>

namespace cmf2inc {
namespace {

constexpr size_t kChunkFrames = 1024;

bool AtLimit(int16_t sample) {
  return sample == std::numeric_limits<int16_t>::max() ||
         sample == std::numeric_limits<int16_t>::min();
}

}  // namespace

OplEmulator::OplEmulator(int sample_rate)
    : chip_(std::make_unique<CNemuopl>(sample_rate)),
      stereo_(2 * kChunkFrames) {
  assert(sample_rate > 0);
}

OplEmulator::~OplEmulator() = default;

void OplEmulator::Write(int reg, uint8_t value) {
  assert(reg >= 0 && reg <= 0xFF);
  chip_->write(reg, value);
}

void OplEmulator::Generate(std::span<int16_t> mono) {
  while (!mono.empty()) {
    const size_t frames = std::min(mono.size(), kChunkFrames);
    chip_->update(stereo_.data(), static_cast<int>(frames));
    for (size_t i = 0; i < frames; ++i) {
      const int16_t left = stereo_[2 * i];
      const int16_t right = stereo_[2 * i + 1];
      if (AtLimit(left) || AtLimit(right)) ++saturated_samples_;
      mono[i] = static_cast<int16_t>((left + right) / 2);
    }
    mono = mono.subspan(frames);
  }
}

}  // namespace cmf2inc
