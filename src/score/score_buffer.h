#ifndef CMF2INC_SCORE_SCORE_BUFFER_H_
#define CMF2INC_SCORE_SCORE_BUFFER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "score/score_code.h"

namespace cmf2inc {

// The score code between the passes, in one fixed block. A byte that would
// not fit is dropped and marks the buffer as overflowed; the translator
// watches for that and stops the run.
struct ScoreBuffer {
  static constexpr size_t kCapacity = 65521;

  void Append(uint8_t value) {
    if (length < kCapacity) {
      bytes[length++] = value;
    } else {
      overflowed = true;
    }
  }
  void Append(const CodeBytes& code) {
    // All three bytes go where there is room: those past the code's length
    // are written over by the next code, or lie past the score.
    // Byte by byte, so that the code stays in registers: a memcpy from it
    // makes GCC store it and read it back, which stalls.
    // (`at` keeps the length in a register too: a byte store might alias it.)
    if (kCapacity - length >= code.bytes.size()) {
      const size_t at = length;
      bytes[at] = code.bytes[0];
      bytes[at + 1] = code.bytes[1];
      bytes[at + 2] = code.bytes[2];
      length = at + static_cast<size_t>(code.length);
    } else {
      for (uint8_t value : code.span()) Append(value);
    }
  }
  // A wait of any length as pass 1 codes it: LongWaits of 4096 steps first
  // when it is longer than one code can carry, then the rest.
  void AppendWait(int64_t steps);
  void Clear() {
    length = 0;
    overflowed = false;
  }
  std::span<const uint8_t> code() const { return {bytes.data(), length}; }

  std::array<uint8_t, kCapacity> bytes;
  size_t length = 0;
  bool overflowed = false;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_SCORE_BUFFER_H_
