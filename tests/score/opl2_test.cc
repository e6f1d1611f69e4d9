#include "score/opl2.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cmf2inc {
namespace {

TEST(Opl2Test, PitchTableAtTheEdgesOfTheChipsBlocks) {
  struct Case {
    int note, block, fnumber;
  };
  for (const Case& c : {
           // Below block 0: half the F-number.
           Case{0, 0, 172},
           Case{1, 0, 182},
           Case{2, 0, 193},
           Case{3, 0, 205},
           Case{4, 0, 217},
           Case{5, 0, 230},
           Case{6, 0, 244},
           Case{7, 0, 258},
           Case{8, 0, 273},
           Case{9, 0, 290},
           Case{10, 0, 307},
           Case{11, 0, 325},
           Case{12, 0, 345},
           Case{57, 3, 580},
           Case{69, 4, 580},
           Case{81, 5, 580},
           Case{107, 7, 651},
           // Above block 7: doubled while it fits ten bits.
           Case{108, 7, 690},
           Case{113, 7, 920},
           Case{114, 7, 976},
           Case{115, 7, 517},
           Case{119, 7, 651},
           Case{120, 7, 690},
           Case{126, 7, 976},
           Case{127, 7, 517},
       }) {
    const OplPitch pitch = PitchOfNote(c.note);
    EXPECT_EQ(pitch.block, c.block) << c.note;
    EXPECT_EQ(pitch.fnumber, c.fnumber) << c.note;
  }
  EXPECT_EQ(KeyOnValue(PitchOfNote(69)), 0x32);
  EXPECT_EQ(KeyOnValue(PitchOfNote(127)), 0x3E);
}

TEST(Opl2Test, EveryNoteSoundsItsPitchClassWithinTheChipsRange) {
  for (int note = 0; note < kNoteCount; ++note) {
    const OplPitch pitch = PitchOfNote(note);
    ASSERT_GE(pitch.block, 0);
    ASSERT_LE(pitch.block, 7);
    ASSERT_GE(pitch.fnumber, 0);
    ASSERT_LE(pitch.fnumber, 1023);
    const double sounds =
        pitch.fnumber * 49716.0 / std::pow(2.0, 20 - pitch.block);
    const double wanted = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    // Above the top block, the F-numbers that no longer fit ten bits (from
    // G on, at doubled and again at quadrupled F-numbers) sound an octave
    // lower each time they are halved.
    const double octaves = std::round(std::log2(sounds / wanted));
    const int halvings = (note >= 108 && note % 12 >= 7) + (note >= 120);
    EXPECT_EQ(octaves, -halvings) << note;
    // The table holds the nearest F-numbers: within half of one in 345
    // (the smallest), and within one of 172 once halved below block 0.
    const double error = std::abs(sounds / wanted * std::exp2(halvings) - 1);
    EXPECT_LT(error, note < 12 ? 1.0 / 172 : 0.5 / 345) << note;
  }
}

TEST(Opl2Test, TheChipHas123RegistersWithTheGapsOfItsOperatorsAndVoices) {
  int count = 0;
  for (int reg = 0; reg <= 0xFF; ++reg) count += IsChipRegister(reg);
  EXPECT_EQ(count, 123);
  for (const int reg : {0x01, 0x04, 0x08, 0x20, 0x25, 0x28, 0x35, 0x95, 0xA8,
                        0xB8, 0xBD, 0xC8, 0xE0, 0xF5}) {
    EXPECT_TRUE(IsChipRegister(reg)) << std::hex << reg;
  }
  for (const int reg : {0x00, 0x05, 0x07, 0x09, 0x1F, 0x26, 0x2F, 0x36, 0x96,
                        0xA9, 0xB9, 0xBC, 0xBE, 0xC9, 0xD0, 0xDF, 0xF6, 0xFF}) {
    EXPECT_FALSE(IsChipRegister(reg)) << std::hex << reg;
  }
}

}  // namespace
}  // namespace cmf2inc
