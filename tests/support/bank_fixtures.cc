#include "support/bank_fixtures.h"

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace cmf2inc::testing {

const std::string kFreedoomWad = "/usr/share/games/doom/freedoom2.wad";
const std::string kAlsaOplBanks = "/usr/share/sounds/opl3/";

std::vector<uint8_t> WadLump(const std::string& wad, const std::string& name) {
  const std::string file = ReadWholeFile(wad);
  const auto word = [&file](size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
      value = value << 8 | static_cast<uint8_t>(file[at + i]);
    }
    return value;
  };
  if (file.size() < 12) {
    ADD_FAILURE() << wad << " cannot be read (Debian: freedoom)";
    return {};
  }
  const uint32_t count = word(4);
  const uint32_t directory = word(8);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = directory + 16 * size_t{i};
    if (entry + 16 > file.size()) break;
    const std::string entry_name = file.substr(entry + 8, 8);
    if (entry_name.substr(0, entry_name.find('\0')) != name) continue;
    const std::string lump = file.substr(word(entry), word(entry + 4));
    return std::vector<uint8_t>(lump.begin(), lump.end());
  }
  ADD_FAILURE() << wad << " holds no lump " << name;
  return {};
}

}  // namespace cmf2inc::testing
