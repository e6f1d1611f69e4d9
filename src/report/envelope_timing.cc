#include "report/envelope_timing.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace cmf2inc {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kSustainStepDecibels = 3;
constexpr int kBottomSustainLevel = 15;
// The envelope counts 512 steps over its range, at the chip's own rate.
constexpr double kChipRate = 49716;
constexpr double kEnvelopeSteps = 512;
// The data sheet's attack takes 0.072 of a whole fall at the same rate.
constexpr double kAttackPerFall = 2826.24 / 39280.64;
constexpr int kFastestRate = 60;  // 60 to 63 run alike

// Seconds for the whole range at effective rate `rate` (4 to 60): a step
// every 2^(13 - high) chip samples, (4 + low) / 4 times as often.
double WholeRangeSeconds(int rate) {
  const int high = rate >> 2;
  const int low = rate & 3;
  return kEnvelopeSteps * std::ldexp(1.0, 13 - high) * 4 / (4 + low) /
         kChipRate;
}

// Seconds to fall `decibels` at `rate` (none: no time, even at rate 0).
double Fall(double decibels, int rate) {
  if (decibels <= 0) return 0;
  return decibels * FullFallSeconds(rate) / kEnvelopeRangeDecibels;
}

double SustainDecibels(const OperatorParameters& op) {
  return op.sustain_level == kBottomSustainLevel
             ? kEnvelopeRangeDecibels
             : op.sustain_level * kSustainStepDecibels;
}

}  // namespace

int EffectiveRate(int rate, bool key_scale_rate, OplPitch pitch) {
  assert(rate >= 0 && rate < 16);
  if (rate == 0) return 0;
  const int scale = 2 * pitch.block + ((pitch.fnumber >> 9) & 1);
  return std::min(63, 4 * rate + (key_scale_rate ? scale : scale >> 2));
}

double FullFallSeconds(int effective_rate) {
  assert(effective_rate >= 0 && effective_rate < 64);
  if (effective_rate == 0) return kInfinity;
  return WholeRangeSeconds(std::min(effective_rate, kFastestRate));
}

double AttackSeconds(int effective_rate) {
  assert(effective_rate >= 0 && effective_rate < 64);
  if (effective_rate == 0) return kInfinity;
  if (effective_rate >= kFastestRate) return 0;
  return kAttackPerFall * WholeRangeSeconds(effective_rate);
}

double SecondsToFall(const OperatorParameters& op, OplPitch pitch,
                     double decibels) {
  assert(decibels > 0 && decibels <= kEnvelopeRangeDecibels);
  const bool ksr = op.key_scale_rate;
  const double attack = AttackSeconds(EffectiveRate(op.attack, ksr, pitch));
  if (attack == kInfinity) return kInfinity;
  const int decay = EffectiveRate(op.decay, ksr, pitch);
  const double sustain = SustainDecibels(op);
  if (decibels <= sustain) return attack + Fall(decibels, decay);
  if (op.sustaining) return kInfinity;
  const int release = EffectiveRate(op.release, ksr, pitch);
  return attack + Fall(sustain, decay) + Fall(decibels - sustain, release);
}

double SoundingSeconds(const InstrumentParameters& instrument, OplPitch pitch) {
  auto sounding = [pitch](const OperatorParameters& op) {
    if (op.attack == 0) return 0.0;
    return SecondsToFall(op, pitch, kEnvelopeRangeDecibels);
  };
  const double carrier = sounding(instrument.carrier);
  if (!instrument.additive) return carrier;
  return std::max(carrier, sounding(instrument.modulator));
}

}  // namespace cmf2inc
