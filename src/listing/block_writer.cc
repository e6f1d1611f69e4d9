#include "listing/block_writer.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#include "listing/frame_lines.h"
#include "listing/listing_layout.h"

namespace cmf2inc {
namespace {

// A row with voice columns (with the drum column, the widest), with the line
// end that opens it, and a row of waits alone. The syntax's row end follows
// either: at most one character, which the blank row holds after its
// columns, so that a row is copied at one fixed size whatever the syntax and
// the columns.
constexpr size_t kRowSize = kLineEnd.size() + kRowWidth;
constexpr size_t kDrumRowSize = kLineEnd.size() + kDrumRowWidth;
constexpr size_t kWaitRowSize = kLineEnd.size() + kWaitRowWidth;
constexpr size_t kLongestRowEnd = 1;
constexpr size_t kRowCopy = kDrumRowSize + kLongestRowEnd;
constexpr int64_t kNoLoop = std::numeric_limits<int64_t>::max();

// `kExtended`: with the listing's extensions (the drums' column, a loop
// point); without, a default or fitted listing's rows are printed by code
// that spends nothing on them.
template <bool kExtended>
class BlockPrinter final : public MomentVisitor {
 public:
  BlockPrinter(ListingText& listing, const ListingSyntax& syntax,
               const std::array<uint8_t, kVoiceCount>& voice_block, int block,
               const BlockExtensions& extensions)
      : listing_(listing),
        syntax_(syntax),
        items_(*syntax.items),
        row_end_(syntax.row_end.size()),
        row_size_(extensions.drum_column ? kDrumRowSize : kRowSize),
        hits_(extensions.drum_column && block == kHitBlock),
        loop_at_(extensions.loop_step >= 0 ? extensions.loop_step : kNoLoop) {
    assert(syntax.byte_row.size() == kRowPrefix);
    assert(row_end_ <= kLongestRowEnd);
    assert(extensions.loop_step < 0 || extensions.loop_labels != nullptr);
    for (int voice = 0; voice < kVoiceCount; ++voice) {
      if (voice_block[voice] == block) block_voices_ |= 1u << voice;
    }
    if (extensions.loop_labels != nullptr) {
      loop_label_ = (*extensions.loop_labels)[block];
    }
    // Rows are filled in place over this blank row, so an empty column
    // costs nothing.
    std::memset(blank_row_.data(), ' ', blank_row_.size());
    std::memcpy(blank_row_.data(), kLineEnd.data(), kLineEnd.size());
    std::memcpy(blank_row_.data() + kLineEnd.size(), syntax.byte_row.data(),
                kRowPrefix);
    syntax.row_end.copy(blank_row_.data() + row_size_, row_end_);
    wait_row_end_ = row_end_ > 0 ? syntax.row_end[0] : ' ';
  }

  unsigned voices() const { return block_voices_; }
  // The line that opens the table, after ending the line before it.
  void Begin(std::string_view label) {
    label_ = label;
    listing_.EndLine();
    FrameLines(listing_, syntax_).OpenTable(syntax_.byte_table, label);
  }
  // One moment, as the score is decoded or from the moments kept.
  void Visit(const ScoreMoment& moment, const VoiceSlots& slots) override;
  // All the block's moments, from those kept of the whole score.
  void PrintKept(const ScoreMoments& moments);
  void End() {
    listing_.EndLine();
    FrameLines(listing_, syntax_).CloseTable();
    listing_.EndLine();
  }
  const BlockFigures& figures() const { return figures_; }

 private:
  // Prints the slots of the voices in `used`, and a hit of `drums`, after
  // `pending` steps.
  void PrintRow(unsigned used, uint8_t drums, const VoiceSlots& slots,
                int64_t pending);
  // The loop label, before the first code at the loop step, which the
  // pending wait reaches: the wait up to the step is printed first.
  void PlaceLoopLabel();
  // The end of the score with no voice event of this block: a row that
  // holds only its wait, or no byte at all.
  void PrintWaitAlone(int64_t pending);
  void PrintEndRow();
  // Prints the grid rows that a wait of `pending` steps crosses; returns
  // the steps left for the moment's own row.
  int64_t SplitAtGrid(int64_t pending);
  void PrintGridRows(int64_t steps);
  // A new line that begins with the row prefix and the wait's field.
  void OpenRowWithWait(int steps);

  // A row with voice columns, its line end first, and what of the blank row
  // is copied for it.
  size_t RowSize() const {
    if constexpr (kExtended) return row_size_;
    return kRowSize;
  }
  static constexpr size_t kCopy =
      kExtended ? kRowCopy : kRowSize + kLongestRowEnd;

  void PutItem(char* out, uint8_t value) const {
    std::memcpy(out, items_[value].data(), kByteItemWidth);
  }
  // The wait field at `field`; returns the bytes it takes.
  int PutWait(char* field, int steps);

  ListingText& listing_;
  const ListingSyntax& syntax_;
  const ByteItems& items_;
  const size_t row_end_;       // the row end's length
  const size_t row_size_;      // a row with voice columns, its line end first
  const bool hits_;            // the block prints the drum hits
  char wait_row_end_ = ' ';    // its character, or a blank past the row
  unsigned block_voices_ = 0;  // bit v: voice v ends the song on this block
  std::array<char, kRowCopy> blank_row_;
  std::string_view label_;
  std::string_view loop_label_;
  int64_t loop_at_;  // the loop step until its label is placed; then kNoLoop

  int64_t pending_ = 0;      // steps read and not yet printed
  int64_t output_time_ = 0;  // steps already printed
  BlockFigures figures_;
};

// A moment none of whose slots is this block's adds its wait to the next
// row; a row takes the steps pending before it.
template <bool kExtended>
void BlockPrinter<kExtended>::Visit(const ScoreMoment& moment,
                                    const VoiceSlots& slots) {
  pending_ += moment.wait;
  if constexpr (kExtended) {
    if (output_time_ + pending_ >= loop_at_) PlaceLoopLabel();
  }
  const unsigned used = moment.voices & block_voices_;
  const uint8_t drums =
      kExtended && hits_ && (moment.voices & kHitMark) ? moment.drums : 0;
  if (used != 0 || drums != 0) {
    PrintRow(used, drums, slots, pending_);
    pending_ = 0;
  }
  if (moment.ends_score) {
    if (used == 0 && drums == 0) PrintWaitAlone(pending_);
    PrintEndRow();
    pending_ = 0;
  }
}

template <bool kExtended>
void BlockPrinter<kExtended>::PlaceLoopLabel() {
  const int64_t before = loop_at_ - output_time_;
  assert(before >= 0 && before <= pending_);
  pending_ -= before;
  const int64_t wait = SplitAtGrid(before);
  if (wait > 0) OpenRowWithWait(static_cast<int>(wait));
  output_time_ += wait;
  figures_.loop_offset = figures_.bytes;
  listing_.EndLine();
  listing_.Write(PositionLabel(syntax_, loop_label_, label_, figures_.bytes));
  loop_at_ = kNoLoop;
}

template <bool kExtended>
void BlockPrinter<kExtended>::PrintKept(const ScoreMoments& moments) {
  if (block_voices_ == 0) {
    // No moment prints a row: the block is its waits up to each end.
    int64_t printed = 0;
    for (const int64_t end : moments.score_ends()) {
      pending_ = end - printed;
      if (kExtended && output_time_ + pending_ >= loop_at_) PlaceLoopLabel();
      PrintWaitAlone(pending_);
      PrintEndRow();
      pending_ = 0;
      printed = end;
    }
    return;
  }
  const MomentSlot* kept = moments.slots().data();
  VoiceSlots slots;
  for (const ScoreMoment& moment : moments.moments()) {
    for (unsigned rest = moment.voices & block_voices_; rest != 0;
         rest &= rest - 1) {
      const int voice = std::countr_zero(rest);
      const unsigned lower_voices = moment.voices & ((1u << voice) - 1);
      slots[voice] = kept[kSlotCount[lower_voices]];
    }
    kept += kSlotCount[moment.voices];
    Visit(moment, slots);
  }
  assert(kept == moments.slots().data() + moments.slots().size());
}

template <bool kExtended>
int BlockPrinter<kExtended>::PutWait(char* field, int steps) {
  const CodeBytes wait = EncodeRowWait(steps);
  figures_.bytes += static_cast<size_t>(wait.length);
  PutItem(field, wait.bytes[0]);
  if (wait.length == 2) {
    field[kSecondWaitByte - 1] = ',';
    PutItem(field + kSecondWaitByte, wait.bytes[1]);
  }
  return wait.length;
}

// Filled in place over the blank row's start, as PrintRow fills a row.
template <bool kExtended>
void BlockPrinter<kExtended>::OpenRowWithWait(int steps) {
  char* const row = listing_.Reserve(kWaitRowSize + kLongestRowEnd);
  if (row == nullptr) return;  // the listing has failed; nothing more goes out
  std::memcpy(row, blank_row_.data(), kWaitRowSize);
  row[kWaitRowSize] = wait_row_end_;
  PutWait(row + kLineEnd.size() + kWaitItem, steps);
  listing_.Advance(kWaitRowSize + row_end_);
  ++figures_.rows;
}

template <bool kExtended>
void BlockPrinter<kExtended>::PrintEndRow() {
  listing_.EndLine();
  listing_.Write(syntax_.byte_row);
  listing_.Write(items_[kEndOfScore]);
  listing_.Write(syntax_.row_end);
  ++figures_.bytes;
  ++figures_.rows;
}

template <bool kExtended>
void BlockPrinter<kExtended>::PrintWaitAlone(int64_t pending) {
  const int64_t wait = SplitAtGrid(pending);
  if (wait == 0) {
    listing_.EndLine();
    listing_.Write(syntax_.bare_row);
    ++figures_.rows;
  } else {
    OpenRowWithWait(static_cast<int>(wait));
  }
  output_time_ += wait;
}

template <bool kExtended>
int64_t BlockPrinter<kExtended>::SplitAtGrid(int64_t pending) {
  const int64_t moment = output_time_ + pending;
  // The last multiple of 32 at or before the moment; only the last one is
  // split at, however many the wait crosses.
  const int64_t grid = moment - moment % kGridSteps;
  if (grid <= output_time_) return pending;
  PrintGridRows(grid - output_time_);
  output_time_ = grid;
  return moment - grid;
}

// One grid row holds at most one LongWait: a longer stretch is printed as
// its part beyond whole LongWaits first, then rows of 4096 steps, so that
// every grid row still ends on a multiple of 32. The line end after each
// leaves an empty line once the next row opens.
template <bool kExtended>
void BlockPrinter<kExtended>::PrintGridRows(int64_t steps) {
  const int64_t remainder = steps % kLongestWait;
  if (remainder != 0) {
    OpenRowWithWait(static_cast<int>(remainder));
    listing_.EndLine();
  }
  for (int64_t n = steps / kLongestWait; n > 0; --n) {
    OpenRowWithWait(kLongestWait);
    listing_.EndLine();
  }
}

// A moment with voice columns: its wait and the columns, filled in place.
// This is where nearly all of the listing is written.
template <bool kExtended>
void BlockPrinter<kExtended>::PrintRow(unsigned used, uint8_t drums,
                                       const VoiceSlots& slots,
                                       int64_t pending) {
  const int64_t wait = SplitAtGrid(pending);
  // Split at the grid, the wait is shorter than 32 steps: at most two bytes,
  // so it fits its field.
  assert(wait >= 0 && wait < kGridSteps);
  output_time_ += wait;

  char* const row = listing_.Reserve(kCopy);
  if (row == nullptr) return;  // the listing has failed; nothing more goes out
  std::memcpy(row, blank_row_.data(), kCopy);
  char* const line = row + kLineEnd.size();
  if (wait > 0) PutWait(line + kWaitItem, static_cast<int>(wait));

  for (unsigned rest = used; rest != 0; rest &= rest - 1) {
    const int voice = std::countr_zero(rest);
    const MomentSlot& slot = slots[voice];
    char* const column = line + VoiceColumn(voice);
    column[kCodeItem - 1] = ',';
    PutItem(column + kCodeItem, slot.first);
    if (slot.release) {
      ++figures_.bytes;
      continue;
    }
    column[kNoteItem - 1] = ',';
    PutItem(column + kNoteItem, slot.note);
    figures_.bytes += 2;
    if (slot.note & kVolumeFollows) {
      column[kVolumeItem - 1] = ',';
      PutItem(column + kVolumeItem, slot.volume);
      ++figures_.bytes;
    }
  }
  if (kExtended && drums != 0) {
    line[kHitColumn] = ',';
    PutItem(line + kHitItem, EncodeDrumHit(drums));
    ++figures_.bytes;
  }
  if (wait == 0) {
    // The row's first byte takes no comma; the blank keeps the columns in
    // their places.
    const size_t first =
        kExtended && used == 0
            ? kHitColumn
            : VoiceColumn(std::countr_zero(used)) + kCodeItem - 1;
    line[first] = ' ';
  }
  listing_.Advance(RowSize() + row_end_);
  ++figures_.rows;
}

template <bool kExtended>
std::array<BlockFigures, kBlockCount> PrintBlocks(
    ListingText& listing, const ListingSyntax& syntax,
    const std::array<std::string, kBlockCount>& labels,
    std::span<const uint8_t> score,
    const std::array<uint8_t, kVoiceCount>& voice_block, bool releases,
    const BlockExtensions& extensions) {
  // Block 0 is printed as the score is decoded; the moments of the other
  // blocks' voices are kept for them.
  static_assert(kHitBlock == 0, "the hits go to the block printed first");
  std::array<BlockFigures, kBlockCount> figures;
  BlockPrinter<kExtended> first(listing, syntax, voice_block, 0, extensions);
  unsigned later_voices = 0;
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    if (voice_block[voice] > 0 && voice_block[voice] < kBlockCount) {
      later_voices |= 1u << voice;
    }
  }
  ScoreMoments moments;
  first.Begin(labels[0]);
  moments.Decode(score, releases, later_voices, &first);
  first.End();
  figures[0] = first.figures();
  for (int block = 1; block < kBlockCount; ++block) {
    BlockPrinter<kExtended> printer(listing, syntax, voice_block, block,
                                    extensions);
    assert((printer.voices() & ~later_voices) == 0);
    printer.Begin(labels[block]);
    printer.PrintKept(moments);
    printer.End();
    figures[block] = printer.figures();
  }
  return figures;
}

template <bool kExtended>
BlockFigures PrintBlock(ListingText& listing, const ListingSyntax& syntax,
                        std::string_view label, std::span<const uint8_t> score,
                        const std::array<uint8_t, kVoiceCount>& voice_block,
                        int block, bool releases,
                        const BlockExtensions& extensions) {
  BlockPrinter<kExtended> printer(listing, syntax, voice_block, block,
                                  extensions);
  ScoreMoments moments;
  printer.Begin(label);
  moments.Decode(score, releases, /*kept_voices=*/0, &printer);
  printer.End();
  return printer.figures();
}

bool Extended(const BlockExtensions& extensions) {
  return extensions.drum_column || extensions.loop_step >= 0;
}

}  // namespace

std::array<BlockFigures, kBlockCount> WriteBlocks(
    ListingText& listing, const ListingSyntax& syntax,
    const std::array<std::string, kBlockCount>& labels,
    std::span<const uint8_t> score,
    const std::array<uint8_t, kVoiceCount>& voice_block, bool releases,
    const BlockExtensions& extensions) {
  return Extended(extensions)
             ? PrintBlocks<true>(listing, syntax, labels, score, voice_block,
                                 releases, extensions)
             : PrintBlocks<false>(listing, syntax, labels, score, voice_block,
                                  releases, extensions);
}

BlockFigures WriteBlock(ListingText& listing, const ListingSyntax& syntax,
                        std::string_view label, std::span<const uint8_t> score,
                        const std::array<uint8_t, kVoiceCount>& voice_block,
                        int block, bool releases,
                        const BlockExtensions& extensions) {
  return Extended(extensions)
             ? PrintBlock<true>(listing, syntax, label, score, voice_block,
                                block, releases, extensions)
             : PrintBlock<false>(listing, syntax, label, score, voice_block,
                                 block, releases, extensions);
}

}  // namespace cmf2inc
