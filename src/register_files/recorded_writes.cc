#include "register_files/recorded_writes.h"

#include <cassert>

namespace cmf2inc {

void RecordedWrites::BeginStep(int64_t step) {
  assert(step >= step_);
  step_ = step;
}

void RecordedWrites::Write(int reg, uint8_t value) {
  assert(reg >= 0 && reg <= 0xFF);
  if (starts_.empty() || starts_.back().step != step_) {
    starts_.push_back({.step = step_, .first = writes_.size()});
  }
  writes_.push_back({.reg = static_cast<uint8_t>(reg), .value = value});
}

std::vector<StepOfWrites> RecordedWrites::Steps() const {
  std::vector<StepOfWrites> steps;
  steps.reserve(starts_.size());
  for (size_t i = 0; i < starts_.size(); ++i) {
    const size_t end =
        i + 1 < starts_.size() ? starts_[i + 1].first : writes_.size();
    steps.push_back({.step = starts_[i].step,
                     .writes = std::span<const RegisterWrite>(writes_).subspan(
                         starts_[i].first, end - starts_[i].first)});
  }
  return steps;
}

}  // namespace cmf2inc
