#include "score/score_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "score/score_code.h"

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Code(const ScoreBuffer& score) {
  return Bytes(score.code().begin(), score.code().end());
}

// The steps of a run of wait codes, as any reader of the score adds them.
int64_t StepsOf(const Bytes& code) {
  int64_t steps = 0;
  for (std::span<const uint8_t> rest(code); !rest.empty();) {
    const ScoreCode wait = DecodeCode(rest);
    if (wait.kind != CodeKind::kWait || wait.length == 0) {
      ADD_FAILURE() << "not a wait: " << int{rest[0]};
      break;
    }
    steps += wait.steps;
    rest = rest.subspan(static_cast<size_t>(wait.length));
  }
  return steps;
}

class ScoreBufferTest : public ::testing::Test {
 protected:
  std::unique_ptr<ScoreBuffer> score_ = std::make_unique<ScoreBuffer>();
};

TEST_F(ScoreBufferTest, WaitsTakeTheShortFormUpToFifteenSteps) {
  struct Case {
    int64_t steps;
    Bytes code;
  };
  for (const Case& c : {
           Case{1, {0xD0}},
           Case{15, {0xDE}},
           Case{16, {0xE0, 0x0F}},
           Case{17, {0xE0, 0x10}},
           Case{256, {0xE0, 0xFF}},
           Case{257, {0xE1, 0x00}},
           Case{2731, {0xEA, 0xAA}},
           Case{4096, {0xEF, 0xFF}},
           // Longer waits: LongWaits of 4096 steps, then the rest.
           Case{4097, {0xEF, 0xFF, 0xD0}},
           Case{4111, {0xEF, 0xFF, 0xDE}},
           Case{4112, {0xEF, 0xFF, 0xE0, 0x0F}},
           Case{8192, {0xEF, 0xFF, 0xEF, 0xFF}},
           Case{8193, {0xEF, 0xFF, 0xEF, 0xFF, 0xD0}},
           Case{3 * 4096 + 256,
                {0xEF, 0xFF, 0xEF, 0xFF, 0xEF, 0xFF, 0xE0, 0xFF}},
       }) {
    score_->Clear();
    score_->AppendWait(c.steps);
    EXPECT_EQ(Code(*score_), c.code) << c.steps << " steps";
  }
}

TEST_F(ScoreBufferTest, EveryWaitReadsBackAsItsSteps) {
  for (int64_t steps = 1; steps <= 3 * 4096 + 40; ++steps) {
    score_->Clear();
    score_->AppendWait(steps);
    const Bytes code = Code(*score_);
    // Every code is a wait: none begins with a byte that reads as the end
    // of the score.
    ASSERT_EQ(StepsOf(code), steps);
  }
}

TEST_F(ScoreBufferTest, HoldsExactlyItsCapacity) {
  for (size_t i = 0; i < ScoreBuffer::kCapacity - 1; ++i) score_->Append(0xD0);
  score_->Append(kEndOfScore);
  EXPECT_EQ(score_->length, size_t{65521});
  EXPECT_FALSE(score_->overflowed);
  EXPECT_EQ(score_->code().back(), 0xFF);

  score_->Append(0x90);  // dropped, and marked
  EXPECT_TRUE(score_->overflowed);
  EXPECT_EQ(score_->length, size_t{65521});
  EXPECT_EQ(score_->code().back(), 0xFF);

  score_->Clear();
  EXPECT_EQ(score_->length, 0u);
  EXPECT_FALSE(score_->overflowed);
  score_->Append(0x42);
  EXPECT_EQ(Code(*score_), Bytes{0x42});
}

TEST_F(ScoreBufferTest, WaitThatDoesNotFitMarksTheOverflow) {
  for (size_t i = 0; i < ScoreBuffer::kCapacity - 1; ++i) score_->Append(0xD0);
  score_->AppendWait(16);  // two bytes, one place left
  EXPECT_TRUE(score_->overflowed);
  EXPECT_EQ(score_->length, ScoreBuffer::kCapacity);
}

}  // namespace
}  // namespace cmf2inc
