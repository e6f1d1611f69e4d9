#include "cmf/voice_allocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;

class VoiceAllocatorTest : public ::testing::Test {
 protected:
  // The codes appended since the last call.
  Bytes Appended() {
    Bytes appended(score_->bytes.begin() + seen_,
                   score_->bytes.begin() + score_->length);
    seen_ = score_->length;
    return appended;
  }

  // Channel 0 starts notes 60, 61, ... on all nine voices at tick 0.
  void FillAllVoices() {
    for (int i = 0; i < kVoiceCount; ++i) voices_.NoteOn(0, 60 + i, 0);
    Appended();
  }

  std::unique_ptr<ScoreBuffer> score_ = std::make_unique<ScoreBuffer>();
  VoiceAllocator voices_{*score_};
  size_t seen_ = 0;
};

TEST_F(VoiceAllocatorTest, FirstNoteOnAVoiceCarriesTheVolume) {
  voices_.NoteOn(0, 60, 0);
  EXPECT_EQ(Appended(), (Bytes{0x00, 0xBC, 0xFE}));
  voices_.NoteOff(0, 60, 6);
  EXPECT_EQ(Appended(), (Bytes{0x90}));
  voices_.NoteOn(0, 62, 6);  // free again at the tick of its release
  EXPECT_EQ(Appended(), (Bytes{0x00, 0x3E}));
}

TEST_F(VoiceAllocatorTest, TenNotesFillTheVoicesThenTakeOverVoiceZero) {
  Bytes expected = {0x00, 0xBC, 0xFE};
  for (int v = 1; v < kVoiceCount; ++v) {
    expected.insert(expected.end(), {static_cast<uint8_t>(v * 16 + 1),
                                     static_cast<uint8_t>(0xBC + v), 0xFE});
  }
  expected.insert(expected.end(), {0x00, 0x45});
  for (int i = 0; i < 10; ++i) voices_.NoteOn(0, 60 + i, 0);
  EXPECT_EQ(Appended(), expected);
  EXPECT_EQ(voices_.voice_program(),
            (std::array<uint8_t, kVoiceCount>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(voices_.notes_started(),
            (std::array<int, kVoiceCount>{2, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(VoiceAllocatorTest, ProgramHeldByNoVoiceIsLoadedOnTheEarliestFree) {
  voices_.NoteOn(9, 60, 0);
  EXPECT_EQ(Appended(), (Bytes{0x0A, 0xBC, 0xFE}));
  EXPECT_EQ(voices_.voice_program()[0], 9);
}

TEST_F(VoiceAllocatorTest, ProgramChangeFindsAVoiceHoldingTheNewProgram) {
  voices_.SetChannelProgram(0, 3);
  voices_.NoteOn(0, 60, 0);
  EXPECT_EQ(Appended(), (Bytes{0x30, 0xBC, 0xFE}));

  voices_.SetChannelProgram(0, 12);
  voices_.NoteOn(0, 61, 0);  // voice 0: free, released earliest, lowest
  EXPECT_EQ(Appended(), (Bytes{0x0D, 0xBD, 0xFE}));
  voices_.NoteOff(0, 61, 12);
  voices_.NoteOn(0, 62, 18);  // same program again: no load, no volume
  EXPECT_EQ(Appended(), (Bytes{0x90, 0x00, 0x3E}));

  voices_.SetChannelProgram(0, 14);  // the highest loadable program
  voices_.NoteOn(0, 63, 18);
  EXPECT_EQ(Appended(), (Bytes{0x1F, 0xBF, 0xFE}));
}

TEST_F(VoiceAllocatorTest, FreeVoiceWithTheProgramReleasedEarliestWins) {
  struct Case {
    int32_t release_1, release_2, note_on;
    uint8_t chosen_code;
  };
  for (const Case& c :
       {Case{12, 6, 20, 0x20}, Case{6, 12, 20, 0x10}, Case{6, 6, 20, 0x10},
        Case{66600, 66000, 67200, 0x20}, Case{6600, 6000, 7200, 0x20}}) {
    voices_.Reset();
    score_->Clear();
    seen_ = 0;
    // Voices 0, 1 and 2 hold program 0; voice 0 keeps sounding.
    for (int note : {60, 61, 62}) voices_.NoteOn(0, note, 0);
    voices_.NoteOff(0, 61, c.release_1);
    voices_.NoteOff(0, 62, c.release_2);
    Appended();
    voices_.NoteOn(0, 70, c.note_on);
    EXPECT_EQ(Appended(), (Bytes{c.chosen_code, 70}))
        << c.release_1 << " " << c.release_2;
  }
}

TEST_F(VoiceAllocatorTest, VoiceReleasedLaterThanTheNoteIsNotFree) {
  voices_.NoteOn(0, 60, 0);
  voices_.NoteOff(0, 60, 30);
  Appended();
  voices_.NoteOn(0, 61, 24);  // voice 0 counts as busy until 30
  EXPECT_EQ(Appended(), (Bytes{0x11, 0xBD, 0xFE}));
}

TEST_F(VoiceAllocatorTest, NoteOffWithoutAMatchingNoteDoesNothing) {
  struct Case {
    int channel;
    uint8_t note;
  };
  for (const Case& c :
       {Case{0, 61}, Case{1, 60}, Case{0, 255}, Case{0, 128}, Case{5, 255}}) {
    voices_.Reset();
    score_->Clear();
    seen_ = 0;
    voices_.NoteOn(0, 60, 0);
    Appended();
    voices_.NoteOff(c.channel, c.note, 6);
    EXPECT_EQ(Appended(), Bytes{}) << c.channel << " " << int{c.note};
    // Voice 0 still sounds: the next note goes to voice 1.
    voices_.NoteOn(0, 62, 12);
    EXPECT_EQ(Appended(), (Bytes{0x11, 0xBE, 0xFE}));
  }
}

TEST_F(VoiceAllocatorTest, NoteOffReleasesTheLowestVoiceWithTheNote) {
  voices_.NoteOn(0, 60, 0);
  voices_.NoteOn(0, 60, 0);  // the same note again, on voice 1
  Appended();
  // Each note off releases one voice, the lowest that holds the note.
  EXPECT_EQ(voices_.NoteOff(0, 60, 6), 0);
  EXPECT_EQ(Appended(), (Bytes{0x90}));

  // Voice 1 still sounds: of the voices holding program 0 only voice 0 is
  // free, and the next note goes to voice 2, loading program 0 there.
  voices_.NoteOn(0, 62, 12);
  EXPECT_EQ(Appended(), (Bytes{0x00, 0x3E}));
  voices_.NoteOn(0, 64, 12);
  EXPECT_EQ(Appended(), (Bytes{0x21, 0xC0, 0xFE}));

  EXPECT_EQ(voices_.NoteOff(0, 60, 18), 1);
  EXPECT_EQ(Appended(), (Bytes{0x91}));
  EXPECT_EQ(voices_.NoteOff(0, 60, 18), -1);  // none left
  EXPECT_EQ(Appended(), Bytes{});
}

TEST_F(VoiceAllocatorTest, TakeOverForgetsTheNoteItCut) {
  FillAllVoices();
  voices_.NoteOn(1, 70, 0);  // all busy: voice 0 is taken over
  EXPECT_EQ(Appended(), (Bytes{0x02, 0xC6, 0xFE}));

  voices_.NoteOff(0, 60, 6);  // channel 0's note on voice 0 is gone
  EXPECT_EQ(Appended(), Bytes{});
  voices_.NoteOff(0, 65, 12);
  EXPECT_EQ(Appended(), (Bytes{0x95}));
  // Voice 0 still sounds channel 1's note, so the only free voice is 5.
  voices_.NoteOn(1, 71, 18);
  EXPECT_EQ(Appended(), (Bytes{0x52, 0xC7, 0xFE}));
  voices_.NoteOff(1, 70, 24);
  EXPECT_EQ(Appended(), (Bytes{0x90}));
}

TEST_F(VoiceAllocatorTest, TakeOverOfTheSameChannelForgetsTheOldNote) {
  FillAllVoices();
  voices_.NoteOn(0, 60, 0);  // voice 0 again, with the same note
  voices_.NoteOn(0, 72, 0);  // voice 0 once more: note 60 is cut there
  Appended();
  voices_.NoteOff(0, 60, 6);
  EXPECT_EQ(Appended(), Bytes{});
  voices_.NoteOff(0, 72, 6);
  EXPECT_EQ(Appended(), (Bytes{0x90}));
}

TEST_F(VoiceAllocatorTest, NotesNoVoiceEventCanCarryAreLeftOut) {
  struct Case {
    int channel;
    uint8_t program;
    uint8_t note;
    int64_t unloadable_program;
    int64_t note_out_of_range;
  };
  for (const Case& c :
       {Case{15, 15, 60, 1, 0}, Case{2, 200, 60, 1, 0}, Case{2, 255, 60, 1, 0},
        Case{3, 3, 128, 0, 1}, Case{3, 3, 255, 0, 1}, Case{4, 20, 200, 1, 0}}) {
    voices_.Reset();
    score_->Clear();
    seen_ = 0;
    voices_.SetChannelProgram(c.channel, c.program);
    voices_.NoteOn(c.channel, c.note, 0);
    EXPECT_EQ(Appended(), Bytes{}) << c.channel;
    EXPECT_EQ(voices_.left_out()[c.channel][NoteFate::kLeftOutProgram],
              c.unloadable_program);
    EXPECT_EQ(voices_.left_out()[c.channel][NoteFate::kLeftOutNote],
              c.note_out_of_range);
    voices_.NoteOff(c.channel, c.note, 6);
    EXPECT_EQ(Appended(), Bytes{});

    // No voice was taken and no table changed.
    voices_.NoteOn(0, 60, 6);
    EXPECT_EQ(Appended(), (Bytes{0x00, 0xBC, 0xFE}));
    EXPECT_EQ(voices_.notes_started()[0], 1);
    EXPECT_EQ(voices_.voice_program(),
              (std::array<uint8_t, kVoiceCount>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

TEST_F(VoiceAllocatorTest, ResetRestoresTheStartTables) {
  voices_.SetChannelProgram(0, 7);
  voices_.NoteOn(0, 60, 0);
  voices_.NoteOn(15, 60, 0);
  voices_.Reset();
  EXPECT_EQ(voices_.voice_program(),
            (std::array<uint8_t, kVoiceCount>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(voices_.notes_started(), (std::array<int, kVoiceCount>{}));
  EXPECT_EQ(voices_.left_out()[15][NoteFate::kLeftOutProgram], 0);
  Appended();
  voices_.NoteOn(0, 60, 0);
  EXPECT_EQ(Appended(), (Bytes{0x00, 0xBC, 0xFE}));
}

}  // namespace
}  // namespace cmf2inc
