#include "score/block_writer.h"

#include <string_view>

namespace cmf2inc {
namespace {

constexpr int kGridSteps = 32;
constexpr uint8_t kEmptySlot = 255;
constexpr std::string_view kWaitFill = "     ";
constexpr std::string_view kEmptyColumn = "               ";
// "    DB " and a blank wait field, with one more blank where the missing
// comma of the row's first byte would stand: the columns keep their places.
constexpr std::string_view kRowWithoutWait = "    DB           ";

// The voice event a voice has at the current moment.
struct FrameSlot {
  uint8_t code = kEmptySlot;  // program selector, or kEmptySlot
  uint8_t note = kEmptySlot;
  uint8_t volume = kEmptySlot;
};

class BlockPrinter {
 public:
  BlockPrinter(Listing& listing, DataLineWriter& lines,
               std::span<const uint8_t> score,
               const std::array<uint8_t, kVoiceCount>& voice_program,
               int block)
      : listing_(listing),
        lines_(lines),
        score_(score),
        voice_program_(voice_program),
        block_(block) {}

  void Print();

 private:
  bool AnySlotUsed() const;
  void EndFrame(uint8_t code);
  void PrintMomentWait();
  void PrintGridRows(int64_t steps);
  void PrintVoiceColumns();
  // Adds up the run of waits (and releases) starting at index_.
  void TakeInWaits();

  Listing& listing_;
  DataLineWriter& lines_;
  std::span<const uint8_t> score_;
  const std::array<uint8_t, kVoiceCount>& voice_program_;
  const int block_;

  std::array<FrameSlot, kVoiceCount> slots_{};
  size_t index_ = 0;
  int64_t output_time_ = 0;   // steps already printed
  int64_t pending_wait_ = 0;  // steps read and not yet printed
};

void BlockPrinter::Print() {
  listing_.EndLine();
  listing_.Write("CMF_Data");
  listing_.WriteDecimal(block_);
  listing_.Write(":");

  // A code cut short at the end of the score ends the scan; nothing past
  // the score is read.
  const size_t length = score_.size();
  while (index_ < length) {
    const uint8_t code = score_[index_];
    const int kind = code >> 4;
    if (kind <= kVoiceEventLast) {
      if (index_ + 1 >= length) break;
      const uint8_t note = score_[index_ + 1];
      const bool has_volume = note & kVolumeFollows;
      if (has_volume && index_ + 2 >= length) break;
      if (voice_program_[kind] == block_) {
        FrameSlot& slot = slots_[kind];
        slot.code = code & 0x0F;
        slot.note = note;
        if (has_volume) slot.volume = score_[index_ + 2];
      }
      index_ += has_volume ? 3 : 2;
    } else if (kind < kShortWait) {
      ++index_;  // a release or an unassigned code prints nothing
    } else {
      EndFrame(code);
    }
  }

  listing_.EndLine();
  listing_.EndLine();
}

bool BlockPrinter::AnySlotUsed() const {
  for (const FrameSlot& slot : slots_) {
    if (slot.code != kEmptySlot) return true;
  }
  return false;
}

void BlockPrinter::EndFrame(uint8_t code) {
  const bool is_end = (code >> 4) == kEnd;
  const bool used = AnySlotUsed();
  if (used || is_end) PrintMomentWait();
  if (used) PrintVoiceColumns();
  slots_.fill(FrameSlot{});

  if (is_end) {
    ++index_;
    lines_.state = DataLineWriter::kNewLine;
    lines_.WriteDataByte(listing_, kEndOfScore);
  } else {
    TakeInWaits();
  }
}

void BlockPrinter::PrintMomentWait() {
  lines_.state = DataLineWriter::kNewLine;
  const int64_t moment = output_time_ + pending_wait_;
  if (moment / kGridSteps > output_time_ / kGridSteps) {
    const int64_t to_grid = moment - moment % kGridSteps - output_time_;
    PrintGridRows(to_grid);
    output_time_ += to_grid;
    pending_wait_ -= to_grid;
  }
  if (pending_wait_ == 0) {
    listing_.EndLine();
    listing_.Write(kRowWithoutWait);
    lines_.state = DataLineWriter::kPrefixWritten;
  } else {
    WriteWait(listing_, lines_, static_cast<int>(pending_wait_));
  }
  output_time_ += pending_wait_;
  pending_wait_ = 0;
}

// One grid row holds at most one LongWait: a longer stretch is printed as
// its part beyond whole LongWaits first, then rows of 4096 steps, so that
// every grid row still ends on a multiple of 32.
void BlockPrinter::PrintGridRows(int64_t steps) {
  const auto print_row = [this](int row_steps) {
    WriteWait(listing_, lines_, row_steps);
    listing_.EndLine();
    lines_.state = DataLineWriter::kNewLine;
  };
  const int64_t remainder = steps % kMaxLongWaitSteps;
  if (remainder != 0) print_row(static_cast<int>(remainder));
  for (int64_t n = steps / kMaxLongWaitSteps; n > 0; --n) {
    print_row(kMaxLongWaitSteps);
  }
}

void BlockPrinter::PrintVoiceColumns() {
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    const FrameSlot& slot = slots_[voice];
    if (slot.code == kEmptySlot) {
      listing_.Write(kEmptyColumn);
      continue;
    }
    lines_.WriteDataByte(listing_, static_cast<uint8_t>(voice * 16 + slot.code));
    lines_.WriteDataByte(listing_, slot.note);
    if (slot.note & kVolumeFollows) {
      lines_.WriteDataByte(listing_, slot.volume);
    } else {
      listing_.Write(kWaitFill);
    }
  }
}

void BlockPrinter::TakeInWaits() {
  const size_t length = score_.size();
  while (index_ < length) {
    const uint8_t code = score_[index_];
    const int kind = code >> 4;
    if (kind == kShortWait) {
      pending_wait_ += (code & 0x0F) + 1;
      ++index_;
    } else if (kind == kLongWait) {
      if (index_ + 1 >= length) {
        index_ = length;  // cut short: the scan ends
        return;
      }
      pending_wait_ += (code & 0x0F) * 256 + score_[index_ + 1] + 1;
      index_ += 2;
    } else if (kind == kVoiceRelease) {
      ++index_;
    } else {
      return;
    }
  }
}

}  // namespace

void WriteBlock(Listing& listing, DataLineWriter& lines,
                std::span<const uint8_t> score,
                const std::array<uint8_t, kVoiceCount>& voice_program,
                int block) {
  BlockPrinter(listing, lines, score, voice_program, block).Print();
}

void WriteWait(Listing& listing, DataLineWriter& lines, int steps) {
  const int n = steps - 1;
  if (steps <= kMaxShortWaitSteps) {
    lines.WriteDataByte(listing, static_cast<uint8_t>(kShortWaitCode + n));
    listing.Write(kWaitFill);
  } else {
    lines.WriteDataByte(listing, static_cast<uint8_t>(kLongWaitCode + (n >> 8)));
    lines.WriteDataByte(listing, static_cast<uint8_t>(n & 0xFF));
  }
}

}  // namespace cmf2inc
