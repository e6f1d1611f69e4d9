#ifndef CMF2INC_BANK_INSTRUMENT_CHOICE_H_
#define CMF2INC_BANK_INSTRUMENT_CHOICE_H_

#include <optional>
#include <string>
#include <string_view>

namespace cmf2inc {

// --instrument=P:FILE[:N]: program P of the song plays instrument N (0
// unless given) of the bank or instrument file FILE.
struct InstrumentChoice {
  int program = 0;
  std::string file;
  std::optional<int> number;
};

inline constexpr int kHighestChoiceProgram = 254;  // a CMF song's records
inline constexpr int kHighestChoiceNumber = 65535;

// Reads "P:FILE[:N]": P from 0 to kHighestChoiceProgram, N from 0 to
// kHighestChoiceNumber. A FILE whose name ends in a colon and digits is
// given with its N. Returns none when the text is not of that form.
std::optional<InstrumentChoice> ParseInstrumentChoice(std::string_view text);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_INSTRUMENT_CHOICE_H_
