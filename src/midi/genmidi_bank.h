#ifndef CMF2INC_MIDI_GENMIDI_BANK_H_
#define CMF2INC_MIDI_GENMIDI_BANK_H_

#include <string_view>

#include "bank/bank.h"
#include "bank/bank_reader.h"
#include "bank/op2_bank.h"

namespace cmf2inc {

// The bank a MIDI song is played with, read by the bank library in any of
// its formats. (The names the song's opening uses until it reads the bank
// library itself.)
using GenMidiBank = Bank;
inline constexpr std::string_view kGenMidiSignature = kOp2Signature;

inline Status ReadGenMidiBank(InputSource& source, GenMidiBank& bank) {
  return ReadBank(source, 0, bank);
}

}  // namespace cmf2inc

#endif  // CMF2INC_MIDI_GENMIDI_BANK_H_
