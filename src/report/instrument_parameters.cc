#include "report/instrument_parameters.h"

#include <array>
#include <cassert>
#include <cstdint>

namespace cmf2inc {
namespace {

// Where the record keeps each register of the two operators: modulator
// first, carrier second (see common/instrument.h).
enum RecordIndex {
  kCharacter = 0,
  kLevel = 2,
  kAttackDecay = 4,
  kSustainRelease = 6,
  kWaveform = 8,
  kFeedback = 10,
};

OperatorParameters DecodeOperator(const InstrumentRegisters& registers,
                                  int which) {
  const uint8_t character = registers[kCharacter + which];
  const uint8_t level = registers[kLevel + which];
  const uint8_t attack_decay = registers[kAttackDecay + which];
  const uint8_t sustain_release = registers[kSustainRelease + which];
  OperatorParameters op;
  op.tremolo = (character & 0x80) != 0;
  op.vibrato = (character & 0x40) != 0;
  op.sustaining = (character & 0x20) != 0;
  op.key_scale_rate = (character & 0x10) != 0;
  op.multiplier = character & 0x0F;
  op.key_scale_level = level >> 6;
  op.output_level = level & 0x3F;
  op.attack = attack_decay >> 4;
  op.decay = attack_decay & 0x0F;
  op.sustain_level = sustain_release >> 4;
  op.release = sustain_release & 0x0F;
  op.waveform = registers[kWaveform + which] & 0x03;
  return op;
}

}  // namespace

InstrumentParameters DecodeInstrument(const InstrumentRegisters& registers) {
  InstrumentParameters instrument;
  instrument.modulator = DecodeOperator(registers, 0);
  instrument.carrier = DecodeOperator(registers, 1);
  instrument.feedback = (registers[kFeedback] >> 1) & 0x07;
  instrument.additive = (registers[kFeedback] & 0x01) != 0;
  return instrument;
}

double MultiplierFactor(int code) {
  assert(code >= 0 && code < 16);
  static constexpr std::array<double, 16> kFactors = {
      0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
  return kFactors[code];
}

double KeyScaleDecibelsPerOctave(int code) {
  assert(code >= 0 && code < 4);
  // The two bits are the other way round from their weight: 01 is 3 dB.
  static constexpr std::array<double, 4> kDecibels = {0, 3, 1.5, 6};
  return kDecibels[code];
}

const char* WaveformName(int waveform) {
  assert(waveform >= 0 && waveform < 4);
  static constexpr std::array<const char*, 4> kNames = {
      "sine", "half sine", "absolute sine", "quarter sine"};
  return kNames[waveform];
}

}  // namespace cmf2inc
