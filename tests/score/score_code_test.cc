#include "score/score_code.h"

#include <gtest/gtest.h>

#include <vector>

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const CodeBytes& code) {
  return Bytes(code.span().begin(), code.span().end());
}

TEST(ScoreCodeTest, DecodesEveryKindByTheHighNibble) {
  struct Case {
    Bytes bytes;
    CodeKind kind;
    int length;
    int voice = 0;
    uint8_t selector = 0, note = 0, volume = 0;
    int steps = 0;
  };
  for (const Case& c : {
           Case{{0x00, 0xBC, 0xFE}, CodeKind::kVoiceEvent, 3, 0, 0, 0xBC, 0xFE},
           Case{{0x8F, 0x3C, 0x99}, CodeKind::kVoiceEvent, 2, 8, 15, 0x3C, 0},
           Case{{0x30, 0xFF, 0x01}, CodeKind::kVoiceEvent, 3, 3, 0, 0xFF, 0x01},
           Case{{0x92}, CodeKind::kVoiceRelease, 1, 2},
           Case{{0xA0, 0x00}, CodeKind::kUnassigned, 1},
           Case{{0xCF}, CodeKind::kUnassigned, 1},
           Case{{0xD0}, CodeKind::kWait, 1, 0, 0, 0, 0, 1},
           Case{{0xDF}, CodeKind::kWait, 1, 0, 0, 0, 0, 16},
           Case{{0xE0, 0x0F}, CodeKind::kWait, 2, 0, 0, 0, 0, 16},
           // Its 0xFF is no end of the score.
           Case{{0xE0, 0xFF, 0xD0}, CodeKind::kWait, 2, 0, 0, 0, 0, 256},
           Case{{0xEF, 0xFF}, CodeKind::kWait, 2, 0, 0, 0, 0, 4096},
           Case{{0xF0}, CodeKind::kEnd, 1},
           Case{{0xFF, 0x00}, CodeKind::kEnd, 1},
           // Cut short by the end of the bytes.
           Case{{0x00}, CodeKind::kVoiceEvent, 0},
           Case{{0x10, 0x80}, CodeKind::kVoiceEvent, 0, 1, 0, 0x80},
           Case{{0xE3}, CodeKind::kWait, 0},
       }) {
    const ScoreCode code = DecodeCode(c.bytes);
    EXPECT_EQ(code.kind, c.kind) << int{c.bytes[0]};
    EXPECT_EQ(code.length, c.length) << int{c.bytes[0]};
    EXPECT_EQ(code.voice, c.voice) << int{c.bytes[0]};
    EXPECT_EQ(code.selector, c.selector) << int{c.bytes[0]};
    EXPECT_EQ(code.note, c.note) << int{c.bytes[0]};
    EXPECT_EQ(code.volume, c.volume) << int{c.bytes[0]};
    EXPECT_EQ(code.steps, c.steps) << int{c.bytes[0]};
  }
}

TEST(ScoreCodeTest, EncodesVoiceEventsAndReleases) {
  EXPECT_EQ(BytesOf(EncodeVoiceEvent(0, kKeepProgram, 60, true, kNoteVolume)),
            (Bytes{0x00, 0xBC, 0xFE}));
  EXPECT_EQ(BytesOf(EncodeVoiceEvent(8, LoadSelector(14), 60, false, 0)),
            (Bytes{0x8F, 0x3C}));
  EXPECT_EQ(BytesOf(EncodeVoiceEvent(1, LoadSelector(0), 127, true, 0x20)),
            (Bytes{0x11, 0xFF, 0x20}));
  EXPECT_EQ(EncodeVoiceRelease(8), 0x98);
}

TEST(ScoreCodeTest, TheTwoWaitRulesDifferOnlyAtSixteenSteps) {
  EXPECT_EQ(BytesOf(EncodeScoreWait(15)), Bytes{0xDE});
  EXPECT_EQ(BytesOf(EncodeScoreWait(16)), (Bytes{0xE0, 0x0F}));
  EXPECT_EQ(BytesOf(EncodeRowWait(16)), Bytes{0xDF});
  EXPECT_EQ(BytesOf(EncodeRowWait(17)), (Bytes{0xE0, 0x10}));
  for (int steps = 1; steps <= kLongestWait; ++steps) {
    for (const CodeBytes& wait :
         {EncodeScoreWait(steps), EncodeRowWait(steps)}) {
      const ScoreCode code = DecodeCode(wait.span());
      ASSERT_EQ(code.kind, CodeKind::kWait) << steps;
      ASSERT_EQ(code.length, wait.length) << steps;
      ASSERT_EQ(code.steps, steps);
    }
    if (steps != 16) {
      ASSERT_EQ(BytesOf(EncodeScoreWait(steps)), BytesOf(EncodeRowWait(steps)));
    }
  }
}

}  // namespace
}  // namespace cmf2inc
