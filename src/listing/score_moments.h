#ifndef CMF2INC_LISTING_SCORE_MOMENTS_H_
#define CMF2INC_LISTING_SCORE_MOMENTS_H_

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "score/score_code.h"

namespace cmf2inc {

// What a voice does at one moment, as its bytes stand in the score: a voice
// event (merged with the voice's earlier events of the moment), or with
// releases kept, a release.
struct MomentSlot {
  uint8_t first;  // voice and program selector, or the release code
  uint8_t note;
  uint8_t volume;
  bool release;
};

// The codes between two waits that give at least one voice a slot or hit a
// drum, or an EndOfScore. A block prints a moment as one row when one of its
// voices has a slot in it (block 0 also when it hits drums); otherwise the
// moment's wait adds to the block's next row.
struct ScoreMoment {
  uint32_t wait;  // steps since the moment before (or the start)
  // Bit v: voice v has a slot; kHitMark too when it hits drums (only as the
  // visitor is told it: a kept moment has voices alone).
  uint16_t voices;
  // With kHitMark, the drums its hit codes hit (their bits); else to be
  // passed over.
  uint8_t drums;
  bool ends_score;
};
inline constexpr unsigned kHitMark = 1u << kVoiceCount;

// The slots a moment holds for the voices in `voices`: bit v for voice v.
// (A table, as a program for any x86-64 has no popcount instruction.)
inline constexpr std::array<uint8_t, 1u << kVoiceCount> kSlotCount = [] {
  std::array<uint8_t, 1u << kVoiceCount> count{};
  for (unsigned voices = 1; voices < count.size(); ++voices) {
    count[voices] = static_cast<uint8_t>(count[voices >> 1] + (voices & 1));
  }
  return count;
}();

// Slots by voice: [v] is voice v's, read only for the voices of a moment.
using VoiceSlots = std::array<MomentSlot, kVoiceCount>;

// Takes each moment as the score is decoded: the block printed meanwhile.
class MomentVisitor {
 public:
  virtual ~MomentVisitor() = default;
  virtual void Visit(const ScoreMoment& moment, const VoiceSlots& slots) = 0;
};

// The score decoded once for all four blocks. Each moment goes to the
// visitor as it is decoded, and is kept, with the slots of the voices in
// `kept_voices` (by voice, one after the other), for the blocks printed
// after; a moment without such a voice adds its wait to the next one kept.
// The drum hits go to the visitor only: block 0, printed first, holds them.
// A wait too long for one moment is split over moments without voices.
class ScoreMoments {
 public:
  // Reads `score` from its first byte to its last, or to a code cut short
  // by its end. With `releases`, a voice released at a moment where it
  // starts no note has a release slot.
  void Decode(std::span<const uint8_t> score, bool releases,
              unsigned kept_voices, MomentVisitor* visitor);

  std::span<const ScoreMoment> moments() const {
    return {moments_.get(), moment_count_};
  }
  std::span<const MomentSlot> slots() const {
    return {slots_.get(), slot_count_};
  }
  // The steps from the start of the score to each moment that ends it: all
  // that a block without voices prints.
  std::span<const int64_t> score_ends() const { return score_ends_; }

 private:
  // Ends the moment whose voices are in `used` (and kHitMark when it hits
  // open_drums_) after `pending` steps.
  void Close(unsigned used, int64_t pending, bool ends_score);
  void Keep(const ScoreMoment& moment) {
    assert(moment_count_ < capacity_ &&
           slot_count_ + kSlotCount[moment.voices] <= capacity_);
    moments_[moment_count_++] = moment;
    for (unsigned rest = moment.voices; rest != 0; rest &= rest - 1) {
      slots_[slot_count_++] = open_[std::countr_zero(rest)];
    }
  }

  unsigned kept_voices_ = 0;
  MomentVisitor* visitor_ = nullptr;
  // Both tables are written without a check of their room: they are as long
  // as the score, which bounds them (a moment or a slot takes at least one
  // of its bytes), and are obtained anew only for a longer score.
  size_t capacity_ = 0;
  std::unique_ptr<ScoreMoment[]> moments_;
  std::unique_ptr<MomentSlot[]> slots_;
  size_t moment_count_ = 0;
  size_t slot_count_ = 0;
  int64_t kept_wait_ = 0;  // of the moments since the last one kept
  std::vector<int64_t> score_ends_;
  VoiceSlots open_{};       // the open moment's slots
  uint8_t open_drums_ = 0;  // and the drums it hits, with kHitMark
};

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_SCORE_MOMENTS_H_
