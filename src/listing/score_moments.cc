#include "listing/score_moments.h"

#include <limits>

namespace cmf2inc {
namespace {

constexpr int64_t kLongestMomentWait = std::numeric_limits<uint32_t>::max();

// A voice has one slot a moment: the latest note, with the latest earlier
// program load and volume where it has none of its own, so that a load or a
// volume of an earlier event is never lost.
void MergeEvent(MomentSlot& slot, uint8_t first, const ScoreCode& code) {
  if (code.selector != kKeepProgram) slot.first = first;
  const bool volume = code.has_volume() || (slot.note & kVolumeFollows);
  if (code.has_volume()) slot.volume = code.volume;
  slot.note = static_cast<uint8_t>((code.note & ~kVolumeFollows) |
                                   (volume ? kVolumeFollows : 0));
}

}  // namespace

void ScoreMoments::Close(unsigned used, int64_t pending, bool ends_score) {
  assert(used < 2 * kSlotCount.size());
  assert(pending >= 0 && pending <= kLongestMomentWait);
  const ScoreMoment moment = {static_cast<uint32_t>(pending),
                              static_cast<uint16_t>(used), open_drums_,
                              ends_score};
  if (visitor_ != nullptr) visitor_->Visit(moment, open_);
  if (kept_voices_ == 0) return;
  if (kept_wait_ + pending > kLongestMomentWait) {
    Keep({static_cast<uint32_t>(kept_wait_), 0, 0, false});
    kept_wait_ = 0;
  }
  kept_wait_ += pending;
  const unsigned kept = used & kept_voices_;
  if (kept == 0 && !ends_score) return;
  Keep({static_cast<uint32_t>(kept_wait_), static_cast<uint16_t>(kept), 0,
        ends_score});
  kept_wait_ = 0;
}

// A moment ends at the first wait after its slots or hits; the waits (and
// releases, unless they are kept) that follow it add to the next moment's
// wait. Hits of one moment are one: their drums together. Slots
// are only read when their bit in `used` is set, so a moment ends without
// emptying them. Nothing past the score is read: a wait cut short ends the
// moment before it, any other code cut short drops it.
void ScoreMoments::Decode(std::span<const uint8_t> score, bool releases,
                          unsigned kept_voices, MomentVisitor* visitor) {
  kept_voices_ = kept_voices;
  visitor_ = visitor;
  kept_wait_ = 0;
  if (kept_voices != 0 && capacity_ < score.size()) {
    capacity_ = score.size();
    moments_ = std::make_unique_for_overwrite<ScoreMoment[]>(capacity_);
    slots_ = std::make_unique_for_overwrite<MomentSlot[]>(capacity_);
  }
  moment_count_ = 0;
  slot_count_ = 0;
  score_ends_.clear();
  int64_t steps = 0;  // from the start of the score
  std::span<const uint8_t> rest = score;
  unsigned used = 0;    // the voices with a slot, and kHitMark
  int64_t pending = 0;  // steps read since the last moment
  while (!rest.empty()) {
    const uint8_t first = rest[0];
    const ScoreCode code = DecodeCode(rest);
    if (code.length == 0) {
      if (code.kind == CodeKind::kWait && used != 0) {
        Close(used, pending, /*ends_score=*/false);
      }
      return;
    }
    rest = rest.subspan(static_cast<size_t>(code.length));
    const unsigned bit = 1u << code.voice;
    switch (code.kind) {
      case CodeKind::kVoiceEvent: {
        MomentSlot& slot = open_[code.voice];
        if ((used & bit) && !slot.release) {
          MergeEvent(slot, first, code);
        } else {
          slot = {first, code.note, code.volume, false};
        }
        used |= bit;  // the new note ends any release before it
        break;
      }
      case CodeKind::kVoiceRelease:
        // Kept only for a voice that starts no note in the moment.
        if (releases && code.voice < kVoiceCount && !(used & bit)) {
          open_[code.voice] = {first, 0, 0, true};
          used |= bit;
        }
        break;
      case CodeKind::kUnassigned:  // takes no slot, and ends no moment
        if (IsDrumHit(first)) {
          if ((used & kHitMark) == 0) open_drums_ = 0;
          open_drums_ |= first - kDrumHitBase;
          used |= kHitMark;
        }
        break;
      case CodeKind::kWait:
        if (used != 0) {
          Close(used, pending, /*ends_score=*/false);
          used = 0;
          pending = 0;
        }
        if (pending + code.steps > kLongestMomentWait) {
          Close(0, pending, /*ends_score=*/false);
          pending = 0;
        }
        pending += code.steps;
        steps += code.steps;
        break;
      case CodeKind::kEnd:
        Close(used, pending, /*ends_score=*/true);
        score_ends_.push_back(steps);
        used = 0;
        pending = 0;
        break;
    }
  }
}

}  // namespace cmf2inc
