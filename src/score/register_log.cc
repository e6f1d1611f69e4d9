#include "score/register_log.h"

#include <cassert>

namespace cmf2inc {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

void AppendByte(std::string& text, int value) {
  assert(value >= 0 && value <= 0xFF);
  text += kDigits[value >> 4];
  text += kDigits[value & 0xF];
}

}  // namespace

void RegisterLog::BeginStep(int64_t step) {
  assert(step >= 0);
  step_prefix_.clear();
  do {
    step_prefix_.insert(step_prefix_.begin(), kDigits[step & 0xF]);
    step >>= 4;
  } while (step != 0);
  step_prefix_ += ' ';
}

void RegisterLog::Write(int reg, uint8_t value) {
  text_ += step_prefix_;
  AppendByte(text_, reg);
  text_ += ' ';
  AppendByte(text_, value);
  text_ += '\n';
}

std::string PlayToRegisterLog(const PlayerInput& input, int64_t loops) {
  RegisterLog log;
  ReferencePlayer player(input, log, loops);
  player.Start();
  while (!player.Step()) {
  }
  return log.text();
}

}  // namespace cmf2inc
