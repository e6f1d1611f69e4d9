#ifndef CMF2INC_REPORT_INSTRUMENT_PARAMETERS_H_
#define CMF2INC_REPORT_INSTRUMENT_PARAMETERS_H_

// An instrument record's eleven register bytes taken apart into the FM
// parameters they set: each operator's envelope, frequency multiplier,
// level, key scaling, waveform and flags, and the voice's feedback and
// connection.

#include "common/instrument.h"

namespace cmf2inc {

struct OperatorParameters {
  // 20h
  bool tremolo = false;
  bool vibrato = false;
  bool sustaining = false;  // the envelope holds at its sustain level
  bool key_scale_rate = false;
  int multiplier = 0;  // the code, 0 to 15: see MultiplierFactor
  // 40h
  int key_scale_level = 0;  // the code, 0 to 3: see KeyScaleDecibelsPerOctave
  int output_level = 0;     // attenuation in steps of 0.75 dB, 0 to 63
  // 60h and 80h: envelope rates and the sustain level, 0 to 15 each
  int attack = 0;
  int decay = 0;
  int sustain_level = 0;  // steps of 3 dB below the peak
  int release = 0;
  // E0h
  int waveform = 0;  // 0 to 3
};

struct InstrumentParameters {
  OperatorParameters modulator;
  OperatorParameters carrier;
  int feedback = 0;       // C0h bits 3-1: the modulator's self-modulation
  bool additive = false;  // C0h bit 0: both operators sound (else FM)
};

InstrumentParameters DecodeInstrument(const InstrumentRegisters& registers);

// The factor of the voice's frequency that a multiplier code gives: 1/2,
// 1 to 10, 10, 12, 12, 15, 15.
double MultiplierFactor(int code);

// How much quieter each octave up makes the operator, by key scale code.
double KeyScaleDecibelsPerOctave(int code);

// "sine", "half sine", "absolute sine", "quarter sine".
const char* WaveformName(int waveform);

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_INSTRUMENT_PARAMETERS_H_
