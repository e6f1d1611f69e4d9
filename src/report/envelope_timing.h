#ifndef CMF2INC_REPORT_ENVELOPE_TIMING_H_
#define CMF2INC_REPORT_ENVELOPE_TIMING_H_

// How long a note sounds on the chip by itself: the envelope model behind
// the piano roll's bars of notes that die away before their voice's next
// event.
//
// The model, from the chip's rate timing:
// - An envelope moves over 96 dB of attenuation in 512 steps. Rate R (1 to
//   15) of an operator runs at the effective rate 4R + Rof (at most 63),
//   where Rof is the key's scale value, 2 * block + bit 9 of the F-number
//   (register 08h is 0, so bit 9 splits the keyboard), whole with the
//   operator's KSR flag and divided by 4 without it. Rate 0 never moves.
// - At effective rate 4 * high + low the envelope takes a step every
//   2^(13 - high) samples of the chip's 49,716 Hz clock, (4 + low) / 4 times
//   as often: the whole range in 42.2 s at rate 4, 2.57 ms from rate 60 on
//   (60 to 63 run alike). The data sheet's times are these, 7 % shorter;
//   the emulator, like the chip, counts the clock. An attack from silence
//   to the peak takes 0.072 of a whole fall at the same rate (the data
//   sheet's ratio), and is instant from rate 60.
// - From key-on: the attack, then the decay to the sustain level (3 dB per
//   step; 15 reaches the bottom). A sustaining envelope (bit 5 of 20h) holds
//   there until key-off; any other goes on at its release rate to the
//   bottom, 96 dB down, where the note has died away.
// - In FM connection the carrier alone is heard; in additive connection
//   both operators are, and the note lasts while either sounds.

#include "report/instrument_parameters.h"
#include "score/opl2.h"

namespace cmf2inc {

inline constexpr double kEnvelopeRangeDecibels = 96;

int EffectiveRate(int rate, bool key_scale_rate, OplPitch pitch);

// Seconds for a fall through the whole range at `effective_rate`, and for
// an attack from silence; +infinity at rate 0.
double FullFallSeconds(int effective_rate);
double AttackSeconds(int effective_rate);

// Seconds from key-on, left keyed on, until the operator's envelope is
// `decibels` below its peak, falling (0 < decibels <= 96); +infinity when
// it never gets there.
double SecondsToFall(const OperatorParameters& op, OplPitch pitch,
                     double decibels);

// Seconds from key-on until a note of `instrument` at `pitch` has died away
// by itself: 0 when it never rises (attack rate 0), +infinity when it holds
// until key-off.
double SoundingSeconds(const InstrumentParameters& instrument, OplPitch pitch);

}  // namespace cmf2inc

#endif  // CMF2INC_REPORT_ENVELOPE_TIMING_H_
