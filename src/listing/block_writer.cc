#include "listing/block_writer.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "listing/listing_layout.h"

namespace cmf2inc {
namespace {

// A row with voice columns, with the line end that opens it.
constexpr size_t kRowSize = kLineEnd.size() + kRowWidth;

// What a voice does at the current moment, as its bytes stand in the
// score: a voice event (the block copies it, merged with the voice's earlier
// events of the moment), or with releases kept, a release.
struct FrameSlot {
  uint8_t first = 0;  // voice and program selector, or the release code
  uint8_t note = 0;
  uint8_t volume = 0;
  bool release = false;
};

// The block prints one event for a voice at one moment: the latest note,
// with the latest earlier program load and volume where it has none of its
// own, so that a load or a volume of an earlier event is never lost.
void MergeEvent(FrameSlot& slot, uint8_t first, const ScoreCode& code) {
  if (code.selector != kKeepProgram) slot.first = first;
  const bool volume = code.has_volume() || (slot.note & kVolumeFollows);
  if (code.has_volume()) slot.volume = code.volume;
  slot.note = static_cast<uint8_t>((code.note & ~kVolumeFollows) |
                                   (volume ? kVolumeFollows : 0));
}

class BlockPrinter {
 public:
  BlockPrinter(ListingText& listing, const AssemblerSyntax& syntax,
               std::span<const uint8_t> score,
               const std::array<uint8_t, kVoiceCount>& voice_block,
               int block, bool releases)
      : listing_(listing), syntax_(syntax), items_(*syntax.items),
        score_(score), releases_(releases) {
    assert(syntax.byte_row.size() == kRowPrefix);
    for (int voice = 0; voice < kVoiceCount; ++voice) {
      if (voice_block[voice] == block) block_voices_ |= 1u << voice;
    }
    // Rows are filled in place over this blank row, so an empty column
    // costs nothing.
    std::memset(blank_row_.data(), ' ', kRowSize);
    std::memcpy(blank_row_.data(), kLineEnd.data(), kLineEnd.size());
    std::memcpy(blank_row_.data() + kLineEnd.size(), syntax.byte_row.data(),
                kRowPrefix);
  }

  void Print(std::string_view label);
  const BlockFigures& figures() const { return figures_; }

 private:
  void PrintFrames();
  // Prints the moment whose voice events are in the slots of `used`, after
  // `pending` steps.
  void PrintRow(unsigned used, int64_t pending);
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

  void PutItem(char* out, uint8_t value) const {
    std::memcpy(out, items_[value].data(), kByteItemWidth);
  }
  // The wait field at `field`; returns the bytes it takes.
  int PutWait(char* field, int steps);

  ListingText& listing_;
  const AssemblerSyntax& syntax_;
  const ByteItems& items_;
  const std::span<const uint8_t> score_;
  const bool releases_;  // print the releases of voices that start no note
  unsigned block_voices_ = 0;  // bit v: voice v ends the song on this block
  std::array<char, kRowSize> blank_row_;

  std::array<FrameSlot, kVoiceCount> slots_{};
  int64_t output_time_ = 0;  // steps already printed
  BlockFigures figures_;
};

void BlockPrinter::Print(std::string_view label) {
  listing_.EndLine();
  listing_.Write(label);
  listing_.Write(kLabelEnd);
  PrintFrames();
  listing_.EndLine();
  listing_.EndLine();
}

// One scan of the score. A frame ends at the first wait after its voice
// events; the waits (and releases, unless they are kept) that follow it add
// to the pending wait with no slot in use, so they print nothing. Slots are
// only read when their bit in `used` is set, so a frame ends without
// emptying them. A code cut short at the end of the score ends the scan;
// nothing past the score is read.
void BlockPrinter::PrintFrames() {
  const unsigned block_voices = block_voices_;
  std::span<const uint8_t> rest = score_;
  unsigned used = 0;
  int64_t pending = 0;  // steps read and not yet printed
  while (!rest.empty()) {
    const uint8_t first = rest[0];
    const ScoreCode code = DecodeCode(rest);
    if (code.length == 0) {
      // A wait ends the frame before it, cut short or not.
      if (code.kind == CodeKind::kWait && used != 0) PrintRow(used, pending);
      break;
    }
    rest = rest.subspan(static_cast<size_t>(code.length));
    switch (code.kind) {
      case CodeKind::kVoiceEvent:
        if (block_voices & (1u << code.voice)) {
          FrameSlot& slot = slots_[code.voice];
          if ((used & (1u << code.voice)) && !slot.release) {
            MergeEvent(slot, first, code);
          } else {
            slot.first = first;
            slot.note = code.note;
            slot.volume = code.volume;
          }
          slot.release = false;  // the new note ends the old one
          used |= 1u << code.voice;
        }
        break;
      case CodeKind::kVoiceRelease:
        // Kept only for a voice that starts no note in the frame.
        if (releases_ && code.voice < kVoiceCount &&
            (block_voices & (1u << code.voice)) &&
            !(used & (1u << code.voice))) {
          FrameSlot& slot = slots_[code.voice];
          slot.first = first;
          slot.release = true;
          used |= 1u << code.voice;
        }
        break;
      case CodeKind::kUnassigned:
        break;  // prints nothing, and ends no frame
      case CodeKind::kWait:
        if (used != 0) {
          PrintRow(used, pending);
          used = 0;
          pending = 0;
        }
        pending += code.steps;
        break;
      case CodeKind::kEnd:
        if (used != 0) {
          PrintRow(used, pending);
        } else {
          PrintWaitAlone(pending);
        }
        used = 0;
        pending = 0;
        PrintEndRow();
        break;
    }
  }
}

int BlockPrinter::PutWait(char* field, int steps) {
  const CodeBytes wait = EncodeRowWait(steps);
  figures_.bytes += static_cast<size_t>(wait.length);
  PutItem(field, wait.bytes[0]);
  if (wait.length == 2) {
    field[kSecondWaitByte - 1] = ',';
    PutItem(field + kSecondWaitByte, wait.bytes[1]);
  }
  return wait.length;
}

void BlockPrinter::OpenRowWithWait(int steps) {
  char field[kWaitField];
  std::memset(field, ' ', kWaitField);
  PutWait(field, steps);
  listing_.EndLine();
  listing_.Write(syntax_.byte_row);
  listing_.Write(std::string_view(field, kWaitField));
  ++figures_.rows;
}

void BlockPrinter::PrintEndRow() {
  listing_.EndLine();
  listing_.Write(syntax_.byte_row);
  listing_.Write(items_[kEndOfScore]);
  ++figures_.bytes;
  ++figures_.rows;
}

void BlockPrinter::PrintWaitAlone(int64_t pending) {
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

int64_t BlockPrinter::SplitAtGrid(int64_t pending) {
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
void BlockPrinter::PrintGridRows(int64_t steps) {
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
void BlockPrinter::PrintRow(unsigned used, int64_t pending) {
  const int64_t wait = SplitAtGrid(pending);
  // Split at the grid, the wait is shorter than 32 steps: at most two bytes,
  // so it fits its field.
  assert(wait >= 0 && wait < kGridSteps);
  output_time_ += wait;

  char* const row = listing_.Reserve(kRowSize);
  if (row == nullptr) return;  // the listing has failed; nothing more goes out
  std::memcpy(row, blank_row_.data(), kRowSize);
  char* const line = row + kLineEnd.size();
  if (wait > 0) PutWait(line + kWaitItem, static_cast<int>(wait));

  for (unsigned rest = used; rest != 0; rest &= rest - 1) {
    const int voice = std::countr_zero(rest);
    const FrameSlot& slot = slots_[voice];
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
  if (wait == 0) {
    // The row's first byte takes no comma; the blank keeps the columns in
    // their places.
    line[VoiceColumn(std::countr_zero(used)) + kCodeItem - 1] = ' ';
  }
  listing_.Advance(kRowSize);
  ++figures_.rows;
}

}  // namespace

BlockFigures WriteBlock(ListingText& listing, const AssemblerSyntax& syntax,
                        std::string_view label,
                        std::span<const uint8_t> score,
                        const std::array<uint8_t, kVoiceCount>& voice_block,
                        int block, bool releases) {
  BlockPrinter printer(listing, syntax, score, voice_block, block, releases);
  printer.Print(label);
  return printer.figures();
}

}  // namespace cmf2inc
