#include "cmf/note_volume.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace cmf2inc {
namespace {

constexpr int kLoudestVelocity = 127;
constexpr double kDecibelsPerStep = 0.75;

// The driver's carrier level for the instrument's level `base` (63 less
// its attenuation) at velocity `velocity`, as steps of attenuation.
int DriverLevel(int base, int velocity) {
  return 63 - (((velocity | 0x80) * base) >> 8);
}

}  // namespace

int CmfDriverAttenuation(uint8_t carrier_level, int velocity) {
  const int base = 63 - (carrier_level & kQuietestAttenuation);
  return DriverLevel(base, velocity & 0x7F) -
         DriverLevel(base, kLoudestVelocity);
}

int GeneralMidiAttenuation(int velocity) {
  assert(velocity >= 0 && velocity <= kLoudestVelocity);
  if (velocity == 0) return kQuietestAttenuation;
  const double decibels = 40 * std::log10(double{kLoudestVelocity} / velocity);
  return std::min(kQuietestAttenuation,
                  static_cast<int>(std::lround(decibels / kDecibelsPerStep)));
}

void NoteVolumes::Set(VelocityCurve curve,
                      std::span<const InstrumentRegisters> records) {
  for (size_t program = 0; program < bytes_.size(); ++program) {
    const uint8_t carrier_level = program < records.size()
                                      ? records[program][kCarrierLevelByte]
                                      : uint8_t{0};
    for (int velocity = 0; velocity <= kLoudestVelocity; ++velocity) {
      int steps = 0;
      switch (curve) {
        case VelocityCurve::kNone: break;
        case VelocityCurve::kCmfDriver:
          steps = CmfDriverAttenuation(carrier_level, velocity);
          break;
        case VelocityCurve::kGeneralMidi:
          steps = GeneralMidiAttenuation(velocity);
          break;
      }
      bytes_[program][velocity] = VolumeByteFor(steps);
    }
  }
}

}  // namespace cmf2inc
