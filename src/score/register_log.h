#ifndef CMF2INC_SCORE_REGISTER_LOG_H_
#define CMF2INC_SCORE_REGISTER_LOG_H_

// The conformance log of a player's register writes: one line per write,
// "STEP REGISTER VALUE" in uppercase hexadecimal, the step without leading
// zeros, register and value in two digits each, each line ended by LF.
// Step 0 is start-up. A player of the score code that writes the same log
// as the reference player drives the chip the same way.

#include <cstdint>
#include <string>

#include "score/opl2.h"
#include "score/reference_player.h"

namespace cmf2inc {

class RegisterLog : public OplRegisters {
 public:
  void BeginStep(int64_t step) override;
  void Write(int reg, uint8_t value) override;

  const std::string& text() const { return text_; }

 private:
  std::string step_prefix_ = "0 ";  // the step's digits and a blank
  std::string text_;
};

// The whole log of the reference player on `input`: start-up and every
// step up to the end, the song repeated `loops` times.
std::string PlayToRegisterLog(const PlayerInput& input, int64_t loops = 0);

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_REGISTER_LOG_H_
