#include "register_files/dro_file.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "register_files/little_endian.h"
#include "score/song_length.h"

namespace cmf2inc {
namespace {

constexpr char kSignature[] = "DBRAWOPL";
constexpr uint8_t kHardwareOpl2 = 0;
constexpr uint8_t kFormatInterleaved = 0;
constexpr uint8_t kNoCompression = 0;
constexpr int kCodes = 128;           // the top bit of a code picks a chip
constexpr int kShortDelayMs = 256;    // value v: v + 1 ms
constexpr int kLongDelayUnits = 256;  // value v: (v + 1) * 256 ms

// The codemap: the chip's registers the song writes, in ascending order,
// each the code of its index; the two delays take the codes after them.
struct Codemap {
  std::vector<uint8_t> registers;
  std::array<int, 256> code_of{};  // -1: not in the map
  uint8_t short_delay = 0;
  uint8_t long_delay = 0;
};

Codemap MapRegisters(const std::vector<StepOfWrites>& steps) {
  std::array<bool, 256> written{};
  for (const StepOfWrites& step : steps) {
    for (const RegisterWrite& write : step.writes) written[write.reg] = true;
  }
  Codemap map;
  map.code_of.fill(-1);
  for (int reg = 0; reg < 256; ++reg) {
    if (!written[reg] || !IsChipRegister(reg)) continue;
    map.code_of[reg] = static_cast<int>(map.registers.size());
    map.registers.push_back(static_cast<uint8_t>(reg));
  }
  assert(map.registers.size() + 2 <= kCodes);
  map.short_delay = static_cast<uint8_t>(map.registers.size());
  map.long_delay = static_cast<uint8_t>(map.registers.size() + 1);
  return map;
}

// Appends pairs for a delay of `ms` milliseconds: long delays while more
// than a short one is left, then a short one for the rest.
void AppendDelay(std::string& pairs, const Codemap& map, int64_t ms) {
  while (ms > kShortDelayMs) {
    const int64_t units =
        std::min<int64_t>(ms / kLongDelayUnits, kLongDelayUnits);
    AppendUint8(pairs, map.long_delay);
    AppendUint8(pairs, static_cast<uint32_t>(units - 1));
    ms -= units * kLongDelayUnits;
  }
  if (ms > 0) {
    AppendUint8(pairs, map.short_delay);
    AppendUint8(pairs, static_cast<uint32_t>(ms - 1));
  }
}

}  // namespace

Status WriteDroFile(const RegisterFileSong& song, ByteSink& out) {
  const std::vector<StepOfWrites> steps = song.writes.Steps();
  const int64_t length_ms =
      LogStepStart(song.writes.last_step(), 1000, song.ticks_per_second);
  if (length_ms > UINT32_MAX) {
    return Status::Failure(kExitCannotCreate,
                           "the song lasts longer than the 49 days that a "
                           "DRO file's length holds");
  }
  const Codemap map = MapRegisters(steps);
  std::string pairs;
  int64_t now_ms = 0;
  for (const StepOfWrites& step : steps) {
    const int64_t at_ms = LogStepStart(step.step, 1000, song.ticks_per_second);
    bool delayed = false;
    for (const RegisterWrite& write : step.writes) {
      const int code = map.code_of[write.reg];
      if (code < 0) continue;
      if (!delayed) {
        AppendDelay(pairs, map, at_ms - now_ms);
        now_ms = at_ms;
        delayed = true;
      }
      AppendUint8(pairs, static_cast<uint32_t>(code));
      AppendUint8(pairs, write.value);
    }
  }
  AppendDelay(pairs, map, length_ms - now_ms);

  std::string bytes(kSignature, 8);
  AppendUint16(bytes, 2);  // version 2.0
  AppendUint16(bytes, 0);
  AppendUint32(bytes, static_cast<uint32_t>(pairs.size() / 2));
  AppendUint32(bytes, static_cast<uint32_t>(length_ms));
  AppendUint8(bytes, kHardwareOpl2);
  AppendUint8(bytes, kFormatInterleaved);
  AppendUint8(bytes, kNoCompression);
  AppendUint8(bytes, map.short_delay);
  AppendUint8(bytes, map.long_delay);
  AppendUint8(bytes, static_cast<uint32_t>(map.registers.size()));
  bytes.append(map.registers.begin(), map.registers.end());
  bytes += pairs;
  return out.Write(bytes.data(), bytes.size());
}

}  // namespace cmf2inc
