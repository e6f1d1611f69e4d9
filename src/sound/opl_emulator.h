#ifndef CMF2INC_SOUND_OPL_EMULATOR_H_
#define CMF2INC_SOUND_OPL_EMULATOR_H_

// The preview's FM chip: AdPlug's Nuked OPL3 emulator, which behaves as an
// OPL2 while register 105h stays 0 (nothing here writes it), mixed down to
// mono samples.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "score/opl2.h"

class CNemuopl;

namespace cmf2inc {

// The chip's own sample rate: its 14.31818 MHz clock over 288. The
// emulator computes every sample at it; at another rate it interpolates
// with a step rounded down, a few cents sharp.
inline constexpr int kChipRate = 49716;

class OplEmulator : public OplRegisters {
 public:
  explicit OplEmulator(int sample_rate);
  ~OplEmulator() override;
  OplEmulator(const OplEmulator&) = delete;
  OplEmulator& operator=(const OplEmulator&) = delete;

  void Write(int reg, uint8_t value) override;

  // The next samples: each the mean of the chip's left and right output
  // (equal while it is an OPL2), with no gain added.
  void Generate(std::span<int16_t> mono);

  // Samples so far in which the chip's output sat at a 16-bit limit: the
  // emulator clips there when loud voices sum up past it.
  int64_t saturated_samples() const { return saturated_samples_; }

 private:
  std::unique_ptr<CNemuopl> chip_;
  std::vector<int16_t> stereo_;  // one chunk of interleaved frames
  int64_t saturated_samples_ = 0;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_OPL_EMULATOR_H_
