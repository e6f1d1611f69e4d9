#ifndef CMF2INC_TESTS_SUPPORT_BANK_FIXTURES_H_
#define CMF2INC_TESTS_SUPPORT_BANK_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace cmf2inc::testing {

// Debian's freedoom package: its IWAD holds a GENMIDI lump and MIDI songs.
extern const std::string kFreedoomWad;
// Debian's alsa-tools: Linux's OPL banks of SBI records (std.sb, drums.sb,
// std.o3, drums.o3), the folder with its slash.
extern const std::string kAlsaOplBanks;

// A lump of a WAD file, by name; fails the test when there is none.
std::vector<uint8_t> WadLump(const std::string& wad, const std::string& name);

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_BANK_FIXTURES_H_
