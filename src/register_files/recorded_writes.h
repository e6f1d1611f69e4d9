#ifndef CMF2INC_REGISTER_FILES_RECORDED_WRITES_H_
#define CMF2INC_REGISTER_FILES_RECORDED_WRITES_H_

// A player's register writes kept with their steps, as the register files
// (DRO, IMF, VGM) are made of them once the song has played: every format
// begins with figures (counts, lengths) known only at the end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "score/opl2.h"

namespace cmf2inc {

struct RegisterWrite {
  uint8_t reg = 0;
  uint8_t value = 0;
};

// The writes of one step of the register log, which all sound at the
// step's time.
struct StepOfWrites {
  int64_t step = 0;  // of the register log: 0 is start-up
  std::span<const RegisterWrite> writes;
};

class RecordedWrites : public OplRegisters {
 public:
  void BeginStep(int64_t step) override;
  void Write(int reg, uint8_t value) override;

  // The steps that wrote anything, in order.
  std::vector<StepOfWrites> Steps() const;
  size_t write_count() const { return writes_.size(); }
  // The last step begun: the song's end once the player has ended.
  int64_t last_step() const { return step_; }

 private:
  struct StepStart {
    int64_t step = 0;
    size_t first = 0;  // its first write in writes_
  };
  int64_t step_ = 0;
  std::vector<StepStart> starts_;
  std::vector<RegisterWrite> writes_;
};

// What a register file is made of: the writes, the clock the song played
// at (its own or --ticks-per-second) and its title.
struct RegisterFileSong {
  const RecordedWrites& writes;
  int ticks_per_second = 0;  // a step lasts 6 ticks
  std::string_view title;    // empty when the song has none
};

}  // namespace cmf2inc

#endif  // CMF2INC_REGISTER_FILES_RECORDED_WRITES_H_
