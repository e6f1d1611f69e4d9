#include "listing/block_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace cmf2inc {
namespace {

using testing::ListingLines;
using Bytes = std::vector<uint8_t>;
using Programs = std::array<uint8_t, kVoiceCount>;
using Lines = std::vector<std::string>;

constexpr Programs kStartPrograms = {0, 1, 2, 3, 4, 5, 6, 7, 8};
const std::string kNoWait = "    DB           ";
const std::string kEndRow = "    DB 0FFh";

std::string Blanks(size_t n) { return std::string(n, ' '); }

class BlockWriterTest : public ::testing::Test {
 protected:
  // The text of WriteBlock for `blocks`, in order, after a line already
  // ended.
  std::string Print(const Bytes& score, const Programs& programs,
                    std::initializer_list<int> blocks,
                    const BlockExtensions& extensions = {},
                    const ListingSyntax& syntax = kMasmSyntax) {
    StringSink sink;
    ListingText listing(*buffer_, sink);
    for (int block : blocks) {
      WriteBlock(listing, syntax, "CMF_Data" + std::to_string(block), score,
                 programs, block, /*releases=*/false, extensions);
    }
    EXPECT_TRUE(listing.Flush().ok());
    return sink.text;
  }
  Lines PrintLines(const Bytes& score, const Programs& programs, int block,
                   const BlockExtensions& extensions = {}) {
    return ListingLines(Print(score, programs, {block}, extensions));
  }

  std::unique_ptr<std::array<char, 64 * 1024>> buffer_ =
      std::make_unique<std::array<char, 64 * 1024>>();
};

TEST_F(BlockWriterTest, WorkedExampleGivesItsLines) {
  const Bytes score = {0x00, 0xBC, 0xFE, 0x11, 0x40, 0xD3,
                       0x90, 0x00, 0x3E, 0xE0, 0x1F, 0xFF};
  const Programs programs = {0, 0, 2, 3, 4, 5, 6, 7, 8};
  Lines expected = {
      "",
      "CMF_Data0:",
      kNoWait + "000h,0BCh,0FEh,011h,040h     " + Blanks(105),
      "    DB 0D3h     ,000h,03Eh     " + Blanks(120),
      "    DB 0E0h,01Bh",
      "",
      "    DB 0D3h     ",
      kEndRow,
      "",
  };
  for (const char* label : {"CMF_Data1:", "CMF_Data2:", "CMF_Data3:"}) {
    for (const std::string& line :
         {std::string(), std::string(label), std::string("    DB 0E0h,01Fh"),
          std::string(), std::string("    DB 0D3h     "), kEndRow,
          std::string()}) {
      expected.push_back(line);
    }
  }
  EXPECT_EQ(ListingLines(Print(score, programs, {0, 1, 2, 3})), expected);
  EXPECT_EQ(expected[2].size(), 151u);
  EXPECT_EQ(expected[3].size(), 151u);
}

TEST_F(BlockWriterTest, ScoreOfOnlyTheEndGivesTheBarePrefixAndTheEndRow) {
  EXPECT_EQ(Print({0xFF}, kStartPrograms, {0, 1, 2, 3}),
            "\r\nCMF_Data0:\r\n    DB           \r\n    DB 0FFh\r\n\r\n"
            "\r\nCMF_Data1:\r\n    DB           \r\n    DB 0FFh\r\n\r\n"
            "\r\nCMF_Data2:\r\n    DB           \r\n    DB 0FFh\r\n\r\n"
            "\r\nCMF_Data3:\r\n    DB           \r\n    DB 0FFh\r\n\r\n");
}

TEST_F(BlockWriterTest, WaitsAreSplitAtTheThirtyTwoStepGrid) {
  struct Case {
    const char* what;
    Bytes score;
    Lines rows;  // after the label
  };
  for (const Case& c : {
           Case{"a moment on the grid",
                {0xE0, 0x1F, 0x00, 0xBC, 0xFE, 0xFF},
                {"    DB 0E0h,01Fh", "",
                 kNoWait + "000h,0BCh,0FEh" + Blanks(120), kEndRow, ""}},
           Case{"a wait over several grid lines",
                {0xE0, 0x63, 0x00, 0x3C, 0xFF},
                {"    DB 0E0h,05Fh", "",
                 "    DB 0D3h     ,000h,03Ch     " + Blanks(120), kEndRow, ""}},
           Case{"16 steps, on no grid line",
                {0xD3, 0x00, 0x3C, 0xE0, 0x0F, 0x00, 0x3D, 0xFF},
                {"    DB 0D3h     ,000h,03Ch     " + Blanks(120),
                 "    DB 0DFh     ,000h,03Dh     " + Blanks(120), kEndRow, ""}},
           Case{"17 steps, on no grid line",
                {0xD3, 0x00, 0x3C, 0xE0, 0x10, 0x00, 0x3D, 0xFF},
                {"    DB 0D3h     ,000h,03Ch     " + Blanks(120),
                 "    DB 0E0h,010h,000h,03Dh     " + Blanks(120), kEndRow, ""}},
       }) {
    Lines expected = {"", "CMF_Data0:"};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(PrintLines(c.score, kStartPrograms, 0), expected) << c.what;
  }
}

TEST_F(BlockWriterTest, WaitsOverFourThousandStepsBecomeSeveralGridRows) {
  const std::string kFullRow = "    DB 0EFh,0FFh";
  struct Case {
    int block;
    Bytes score;
    Lines rows;  // after the label
  };
  for (const Case& c : {
           Case{1, {0xEF, 0xFF, 0xFF}, {kFullRow, "", kNoWait, kEndRow, ""}},
           Case{1,
                {0xEF, 0xFF, 0xD3, 0xFF},
                {kFullRow, "", "    DB 0D3h     ", kEndRow, ""}},
           Case{1,
                {0xEF, 0xFF, 0xE0, 0x1F, 0xFF},
                {"    DB 0E0h,01Fh", "", kFullRow, "", kNoWait, kEndRow, ""}},
           Case{1,
                {0xEF, 0xFF, 0xEF, 0xFF, 0xFF},
                {kFullRow, "", kFullRow, "", kNoWait, kEndRow, ""}},
           Case{1,
                {0xEF, 0xFF, 0xEF, 0xFF, 0xE0, 0x27, 0xFF},
                {"    DB 0E0h,01Fh", "", kFullRow, "", kFullRow, "",
                 "    DB 0D7h     ", kEndRow, ""}},
           // From step 40, 8200 steps to step 8240: 8184 to the grid line.
           Case{0,
                {0xE0, 0x27, 0x00, 0xBC, 0xFE, 0xEF, 0xFF, 0xEF, 0xFF, 0xE0,
                 0x07, 0x00, 0x3C, 0xFF},
                {"    DB 0E0h,01Fh", "",
                 "    DB 0D7h     ,000h,0BCh,0FEh" + Blanks(120),
                 "    DB 0EFh,0F7h", "", kFullRow, "",
                 "    DB 0DFh     ,000h,03Ch     " + Blanks(120), kEndRow, ""}},
       }) {
    Lines expected = {"", "CMF_Data" + std::to_string(c.block) + ":"};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(PrintLines(c.score, kStartPrograms, c.block), expected)
        << c.score.size();
  }
}

TEST_F(BlockWriterTest, EachBlockKeepsItsVoicesAndTheWholeTimeLine) {
  // Voice 0 at steps 0 and 8, voice 2 at step 4; a release between waits.
  const Bytes score = {0x00, 0xBC, 0xFE, 0xD3, 0x20, 0xBC, 0xFE,
                       0xD1, 0x92, 0xD1, 0x00, 0x3C, 0xFF};
  EXPECT_EQ(
      PrintLines(score, kStartPrograms, 0),
      (Lines{"", "CMF_Data0:", kNoWait + "000h,0BCh,0FEh" + Blanks(120),
             "    DB 0D7h     ,000h,03Ch     " + Blanks(120), kEndRow, ""}));
  EXPECT_EQ(
      PrintLines(score, kStartPrograms, 2),
      (Lines{"", "CMF_Data2:",
             "    DB 0D3h     " + Blanks(30) + ",020h,0BCh,0FEh" + Blanks(90),
             "    DB 0D3h     ", kEndRow, ""}));
  for (int block : {1, 3}) {
    EXPECT_EQ(PrintLines(score, kStartPrograms, block),
              (Lines{"", "CMF_Data" + std::to_string(block) + ":",
                     "    DB 0D7h     ", kEndRow, ""}));
  }

  // With a final program of 4 or more, voice 0 is in no block.
  const Programs moved = {4, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int block = 0; block < kBlockCount; ++block) {
    EXPECT_EQ(Print(score, moved, {block}).find("000h,0"), std::string::npos)
        << block;
  }
}

TEST_F(BlockWriterTest, OneEventOfAVoiceAtAMomentKeepsEveryLoadAndVolume) {
  // The latest note, with the latest earlier program load and volume where
  // it has none of its own.
  struct Case {
    const char* what;
    Bytes frame;
    std::string columns;  // voice 0's column of the row, without its comma
  };
  for (const Case& c : {
           Case{"a load lost and kept",
                {0x03, 0xBC, 0xFE, 0x00, 0x3D},
                "003h,0BDh,0FEh"},
           Case{"a load that the later event makes again",
                {0x03, 0xBC, 0xFE, 0x05, 0x3D},
                "005h,0BDh,0FEh"},
           Case{"a volume lost and kept",
                {0x00, 0xBC, 0xFE, 0x00, 0x3D},
                "000h,0BDh,0FEh"},
           Case{"the later event's own volume",
                {0x00, 0xBC, 0x20, 0x00, 0xBD, 0x40},
                "000h,0BDh,040h"},
           Case{"two loads in one frame",
                {0x02, 0xBC, 0xFE, 0x04, 0x3D, 0x00, 0x3E},
                "004h,0BEh,0FEh"},
           Case{"three events, the last one plain",
                {0x02, 0x3C, 0x00, 0xBD, 0x11, 0x00, 0x3E},
                "002h,0BEh,011h"},
           Case{"a plain later event after a plain one",
                {0x00, 0x3C, 0x00, 0x3D},
                "000h,03Dh     "},
       }) {
    Bytes score = c.frame;
    score.push_back(0xFF);
    EXPECT_EQ(PrintLines(score, kStartPrograms, 0),
              (Lines{"", "CMF_Data0:", kNoWait + c.columns + Blanks(120),
                     kEndRow, ""}))
        << c.what;
  }
}

TEST_F(BlockWriterTest, KeptReleasesStandInTheirVoicesColumns) {
  // Voices 0 and 2 start at step 0 and voice 1, of block 1, too; voices 0
  // and 1 end at 4. At 8 voice 2 ends and voice 0 starts again, and a
  // release of voice 0 after its note does not end it. At 32, on the grid,
  // both end.
  const Bytes score = {0x00, 0xBC, 0xFE, 0x20, 0xBD, 0xFE, 0x10, 0xBE,
                       0xFE, 0xD3, 0x90, 0x91, 0xD3, 0x92, 0x00, 0x3C,
                       0x90, 0xE0, 0x17, 0x90, 0x92, 0xD3, 0xFF};
  Lines block0 = {
      "", "CMF_Data0:",
      kNoWait + "000h,0BCh,0FEh" + Blanks(15) + ",020h,0BDh,0FEh" + Blanks(90),
      "    DB 0D3h     ,090h" + Blanks(130),
      "    DB 0D3h     ,000h,03Ch" + Blanks(20) + ",092h" + Blanks(100),
      "    DB 0E0h,017h", "",
      // A moment of releases only is a row like any other.
      kNoWait + "090h" + Blanks(25) + ",092h" + Blanks(100), "    DB 0D3h     ",
      kEndRow, ""};
  StringSink sink;
  ListingText listing(*buffer_, sink);
  WriteBlock(listing, kMasmSyntax, "CMF_Data0", score,
             {0, 1, 0, 3, 4, 5, 6, 7, 8}, 0, /*releases=*/true);
  ASSERT_TRUE(listing.Flush().ok());
  const Lines lines = ListingLines(sink.text);
  EXPECT_EQ(lines, block0);
  for (const std::string& line : lines) {
    if (line.size() > 17) {
      EXPECT_EQ(line.size(), 151u) << line;
    }
  }

  // Without releases kept, the block is as before.
  EXPECT_EQ(PrintLines(score, {0, 1, 0, 3, 4, 5, 6, 7, 8}, 1),
            (Lines{"", "CMF_Data1:",
                   "    DB" + Blanks(26) + "010h,0BEh,0FEh" + Blanks(105),
                   "    DB 0E0h,01Fh", "", "    DB 0D3h     ", kEndRow, ""}));
}

TEST_F(BlockWriterTest, VoiceReleasedAndGivenANewNoteInOneMomentPrintsTheNote) {
  // Legato: at step 4 voice 0 is released and starts its next note; the
  // row holds that note and no release, with releases kept or not.
  struct Case {
    const char* what;
    Bytes moment;         // voice 0's codes at step 4
    std::string columns;  // voice 0's column of that row
  };
  for (const Case& c : {
           Case{"a plain note", {0x90, 0x00, 0x3D}, "000h,03Dh     "},
           Case{"a note with a load and a volume",
                {0x90, 0x03, 0xBD, 0x20},
                "003h,0BDh,020h"},
           Case{"two notes", {0x90, 0x00, 0x3D, 0x00, 0x3E}, "000h,03Eh     "},
       }) {
    Bytes score = {0x00, 0xBC, 0xFE, 0xD3};
    score.insert(score.end(), c.moment.begin(), c.moment.end());
    score.insert(score.end(), {0xD3, 0xFF});
    const Lines expected = {"",
                            "CMF_Data0:",
                            kNoWait + "000h,0BCh,0FEh" + Blanks(120),
                            "    DB 0D3h     ," + c.columns + Blanks(120),
                            "    DB 0D3h     ",
                            kEndRow,
                            ""};
    for (bool releases : {true, false}) {
      StringSink sink;
      ListingText listing(*buffer_, sink);
      WriteBlock(listing, kMasmSyntax, "CMF_Data0", score, kStartPrograms, 0,
                 releases);
      EXPECT_TRUE(listing.Flush().ok());
      EXPECT_EQ(ListingLines(sink.text), expected)
          << c.what << (releases ? ", releases kept" : "");
    }
  }
}

TEST_F(BlockWriterTest, UnassignedCodesPrintNothing) {
  const Bytes plain = {0x00, 0xBC, 0xFE, 0xD3, 0xD3, 0xFF};
  const Bytes with_unassigned = {0xA0, 0x00, 0xBC, 0xFE, 0xBF,
                                 0xD3, 0xCF, 0x90, 0xD3, 0xFF};
  EXPECT_EQ(Print(with_unassigned, kStartPrograms, {0, 1}),
            Print(plain, kStartPrograms, {0, 1}));
}

TEST_F(BlockWriterTest, RowOfNineVoicesWithVolumesIsFullWidth) {
  Bytes score = {0xE0, 0x10};
  for (int v = 0; v < kVoiceCount; ++v) {
    score.insert(score.end(), {static_cast<uint8_t>(v * 16 + v + 1),
                               static_cast<uint8_t>(0x80 + v), 0xFE});
  }
  score.push_back(0xFF);
  std::string row = "    DB 0E0h,010h";
  for (int v = 0; v < kVoiceCount; ++v) {
    row += ",0" + std::to_string(v) + std::to_string(v + 1) + "h,08" +
           std::to_string(v) + "h,0FEh";
  }
  const Lines lines = PrintLines(score, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], row);
  EXPECT_EQ(lines[2].size(), 151u);
  EXPECT_EQ(lines[3], kEndRow);
}

TEST_F(BlockWriterTest, CodeCutShortAtTheEndOfTheScoreEndsTheScan) {
  // The bytes after each cut would print a row if they were read.
  const Bytes buffer = {0x00, 0xBC, 0xFE, 0xE0, 0x1F, 0x00, 0x3C, 0xFF};
  const std::span<const uint8_t> all(buffer);
  for (size_t cut : {1u, 2u, 4u}) {
    StringSink sink;
    ListingText listing(*buffer_, sink);
    WriteBlock(listing, kMasmSyntax, "CMF_Data0", all.first(cut),
               kStartPrograms, 0);
    ASSERT_TRUE(listing.Flush().ok());
    const std::string expected_rows =
        cut == 4 ? "\r\n" + kNoWait + "000h,0BCh,0FEh" + Blanks(120) : "";
    EXPECT_EQ(sink.text, "\r\nCMF_Data0:" + expected_rows + "\r\n\r\n") << cut;
  }
}

TEST_F(BlockWriterTest, WaitFieldIsNineCharacters) {
  // The end of the score after a wait from step 0: waits of 32 steps and
  // more are grid rows, the rest stand in the end's own row.
  struct Case {
    Bytes score;
    Lines rows;  // after the label
  };
  for (const Case& c : {
           Case{{0xD0, 0xFF}, {"    DB 0D0h     ", kEndRow, ""}},
           Case{{0xE0, 0x0F, 0xFF}, {"    DB 0DFh     ", kEndRow, ""}},
           Case{{0xE0, 0x10, 0xFF}, {"    DB 0E0h,010h", kEndRow, ""}},
           Case{{0xE0, 0x1B, 0xFF}, {"    DB 0E0h,01Bh", kEndRow, ""}},
           Case{{0xE0, 0xFF, 0xFF},
                {"    DB 0E0h,0FFh", "", kNoWait, kEndRow, ""}},
           Case{{0xE1, 0x00, 0xFF},
                {"    DB 0E0h,0FFh", "", "    DB 0D0h     ", kEndRow, ""}},
           Case{{0xEF, 0xFF, 0xFF},
                {"    DB 0EFh,0FFh", "", kNoWait, kEndRow, ""}},
       }) {
    Lines expected = {"", "CMF_Data1:"};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(PrintLines(c.score, kStartPrograms, 1), expected)
        << c.score.size();
  }
}

TEST_F(BlockWriterTest, DrumHitsStandInATenthColumnOfBlockZero) {
  // Voice 0 (block 0) and a hit of the bass drum and hi-hat at step 0, a
  // snare alone at step 4, voice 1 (block 1) at step 6, the end.
  const Bytes score = {0x00, 0xBC, 0xFE, 0xB1, 0xD3,
                       0xA8, 0xD1, 0x10, 0x3C, 0xFF};
  const BlockExtensions drums = {.drum_column = true};
  EXPECT_EQ(PrintLines(score, kStartPrograms, 0, drums),
            (Lines{"", "CMF_Data0:",
                   kNoWait + "000h,0BCh,0FEh" + Blanks(120) + ",0B1h",
                   "    DB 0D3h     " + Blanks(135) + ",0A8h",
                   "    DB 0D1h     ", kEndRow, ""}));
  EXPECT_EQ(
      PrintLines(score, kStartPrograms, 1, drums),
      (Lines{"", "CMF_Data1:",
             "    DB 0D5h     " + Blanks(15) + ",010h,03Ch     " + Blanks(110),
             kEndRow, ""}));
  // The first byte of a row without wait takes no comma, a hit's too.
  EXPECT_EQ(PrintLines({0xBF, 0xD0, 0xFF}, kStartPrograms, 0, drums),
            (Lines{"", "CMF_Data0:", "    DB " + Blanks(144) + " 0BFh",
                   "    DB 0D0h     ", kEndRow, ""}));
  // Without the column the hits print nothing, as any unassigned code.
  EXPECT_EQ(
      Print(score, kStartPrograms, {0}),
      Print({0x00, 0xBC, 0xFE, 0xD5, 0x10, 0x3C, 0xFF}, kStartPrograms, {0}));
}

TEST_F(BlockWriterTest, LoopLabelStandsBeforeEachBlocksFirstCodeAtTheStep) {
  // Voice 0 at steps 0 and 48 (block 0), voice 1 at step 50 (block 1); the
  // end at step 58. Block 2 has no voice.
  const Bytes score = {0x00, 0xBC, 0xFE, 0xE0, 0x2F, 0x00,
                       0x3C, 0xD1, 0x10, 0x3D, 0xD7, 0xFF};
  const std::array<std::string, kBlockCount> labels = {
      "CMF_Loop0", "CMF_Loop1", "CMF_Loop2", "CMF_Loop3"};
  const std::string first = kNoWait + "000h,0BCh,0FEh" + Blanks(120);
  const std::string grid = "    DB 0E0h,01Fh";
  struct Case {
    int64_t step;
    Lines block0, block2;  // after the block's label
  };
  for (const Case& c : {
           Case{0,
                {"CMF_Loop0:", first, grid, "",
                 "    DB 0DFh     ,000h,03Ch     " + Blanks(120),
                 "    DB 0D9h     ", kEndRow, ""},
                {"CMF_Loop2:", grid, "", "    DB 0E0h,019h", kEndRow, ""}},
           Case{40,
                {first, grid, "", "    DB 0D7h     ",
                 "CMF_Loop0:", "    DB 0D7h     ,000h,03Ch     " + Blanks(120),
                 "    DB 0D9h     ", kEndRow, ""},
                {grid, "", "    DB 0D7h     ", "CMF_Loop2:", "    DB 0E0h,011h",
                 kEndRow, ""}},
           Case{32,
                {first, grid, "",
                 "CMF_Loop0:", "    DB 0DFh     ,000h,03Ch     " + Blanks(120),
                 "    DB 0D9h     ", kEndRow, ""},
                {grid, "", "CMF_Loop2:", "    DB 0E0h,019h", kEndRow, ""}},
           Case{48,
                {first, grid, "", "    DB 0DFh     ",
                 "CMF_Loop0:", kNoWait + "000h,03Ch     " + Blanks(120),
                 "    DB 0D9h     ", kEndRow, ""},
                {grid, "", "    DB 0DFh     ", "CMF_Loop2:", "    DB 0D9h     ",
                 kEndRow, ""}},
       }) {
    SCOPED_TRACE(c.step);
    const BlockExtensions loop = {.loop_step = c.step, .loop_labels = &labels};
    Lines expected = {"", "CMF_Data0:"};
    expected.insert(expected.end(), c.block0.begin(), c.block0.end());
    EXPECT_EQ(PrintLines(score, kStartPrograms, 0, loop), expected);
    expected = {"", "CMF_Data2:"};
    expected.insert(expected.end(), c.block2.begin(), c.block2.end());
    EXPECT_EQ(PrintLines(score, kStartPrograms, 2, loop), expected);
  }
  // In C the label is a macro of the block's address and the bytes before.
  const BlockExtensions loop = {.loop_step = 40, .loop_labels = &labels};
  const Lines c_lines =
      ListingLines(Print(score, kStartPrograms, {0}, loop, kCSyntax));
  ASSERT_GE(c_lines.size(), 8u);
  EXPECT_EQ(c_lines[7], "#define CMF_Loop0 (CMF_Data0 + 6)");
}

// The four blocks from one decoding are the four printed one by one, with
// and without releases: block 0 is printed while the score is read, the
// others from the moments kept of their voices.
TEST_F(BlockWriterTest, FourBlocksFromOneDecodingAreEachBlockAlone) {
  struct Case {
    const char* what;
    Bytes score;
    Programs blocks;  // the block of each voice
  };
  const Bytes notes = {0x00, 0xBC, 0xFE, 0x10, 0xBD, 0xFE, 0x20, 0xBE,
                       0xFE, 0x30, 0xBF, 0xFE, 0xD3, 0x90, 0x92, 0xE0,
                       0x30, 0x00, 0x3C, 0x91, 0x30, 0x40, 0xD1, 0x93,
                       0xE1, 0x00, 0x50, 0x41, 0xFE, 0xA0, 0xD0, 0xFF};
  Bytes blocks_apart;  // block 0's moments only between the others'
  for (int i = 0; i < 40; ++i) {
    const auto voice = static_cast<uint8_t>((i % 5 == 0 ? 2 : 0) << 4);
    blocks_apart.insert(blocks_apart.end(),
                        {voice, static_cast<uint8_t>(40 + i), 0xD0, 0x90,
                         static_cast<uint8_t>(0x90 + (voice >> 4)), 0xE0,
                         static_cast<uint8_t>(i * 7)});
  }
  blocks_apart.push_back(0xFF);
  const Case cases[] = {
      {"a voice in each block", notes, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"voices shared, some in no block", notes, {1, 1, 3, 3, 9, 0, 0, 2, 2}},
      {"all in block 0", notes, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"none in block 0", notes, {1, 2, 3, 1, 2, 3, 1, 2, 3}},
      {"block 0 between the others' moments",
       blocks_apart,
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"two ends and codes after them",
       {0x00, 0xBC, 0xFE, 0xE2, 0x00, 0xFF, 0x10, 0xBD, 0xFE, 0xD5, 0xFF, 0xD3,
        0x90, 0x91},
       {0, 1, 0, 1, 4, 5, 6, 7, 8}},
      {"cut short in a wait",
       {0x10, 0xBD, 0xFE, 0x00, 0xBC, 0xFE, 0xE0},
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"cut short in a voice event",
       {0x10, 0xBD, 0xFE, 0xD3, 0x00, 0xBC},
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  const std::array<std::string, kBlockCount> labels = {
      "CMF_Data0", "CMF_Data1", "CMF_Data2", "CMF_Data3"};
  const std::array<std::string, kBlockCount> loop_labels = {
      "CMF_Loop0", "CMF_Loop1", "CMF_Loop2", "CMF_Loop3"};
  // The extensions too: the drums' column, and a loop point inside a wait.
  const BlockExtensions extended = {
      .drum_column = true, .loop_step = 3, .loop_labels = &loop_labels};
  for (const Case& c : cases) {
    for (bool releases : {false, true}) {
      for (const BlockExtensions& extensions : {BlockExtensions{}, extended}) {
        SCOPED_TRACE(std::string(c.what) + (releases ? ", releases kept" : "") +
                     (extensions.drum_column ? ", extended" : ""));
        StringSink apart_sink;
        ListingText apart(*buffer_, apart_sink);
        std::array<BlockFigures, kBlockCount> apart_figures;
        for (int block = 0; block < kBlockCount; ++block) {
          apart_figures[block] =
              WriteBlock(apart, kMasmSyntax, labels[block], c.score, c.blocks,
                         block, releases, extensions);
        }
        ASSERT_TRUE(apart.Flush().ok());
        StringSink together_sink;
        ListingText together(*buffer_, together_sink);
        const std::array<BlockFigures, kBlockCount> together_figures =
            WriteBlocks(together, kMasmSyntax, labels, c.score, c.blocks,
                        releases, extensions);
        ASSERT_TRUE(together.Flush().ok());
        EXPECT_EQ(together_sink.text, apart_sink.text);
        for (int block = 0; block < kBlockCount; ++block) {
          EXPECT_EQ(together_figures[block].bytes, apart_figures[block].bytes);
          EXPECT_EQ(together_figures[block].rows, apart_figures[block].rows);
          EXPECT_EQ(together_figures[block].loop_offset,
                    apart_figures[block].loop_offset);
        }
      }
    }
  }
}

}  // namespace
}  // namespace cmf2inc
