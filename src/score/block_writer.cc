#include "score/block_writer.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "common/hex_byte.h"

namespace cmf2inc {
namespace {

constexpr int kGridSteps = 32;
constexpr std::string_view kWaitFill = "     ";
// "    DB " and a blank wait field, with one more blank where the missing
// comma of the row's first byte would stand: the columns keep their places.
constexpr std::string_view kRowWithoutWait = "    DB           ";

// A row with voice columns, with the line end that opens it: CR LF, then
// 151 characters ("    DB ", the wait field, nine columns). Rows are filled
// in place over this blank row, so an empty column costs nothing.
constexpr size_t kRowOpening = 2 + 7;  // CR LF, "    DB "
constexpr size_t kWaitField = 9;
constexpr size_t kColumnWidth = 15;
constexpr size_t kRowSize =
    kRowOpening + kWaitField + kVoiceCount * kColumnWidth;

struct BlankRow {
  std::array<char, kRowSize> text{};
  constexpr BlankRow() {
    constexpr std::string_view kOpening = "\r\n    DB ";
    for (size_t i = 0; i < kRowSize; ++i) {
      text[i] = i < kOpening.size() ? kOpening[i] : ' ';
    }
  }
};
constexpr BlankRow kBlankRow;

// A wait of 1 to 4096 steps as the blocks code it: a ShortWait up to 16
// steps, a LongWait from 17.
struct WaitCode {
  uint8_t bytes[2];
  int length;
};

WaitCode BlockWaitCode(int steps) {
  const int n = steps - 1;
  if (steps <= kMaxShortWaitSteps) {
    return {{static_cast<uint8_t>(kShortWaitCode + n), 0}, 1};
  }
  return {{static_cast<uint8_t>(kLongWaitCode + (n >> 8)),
           static_cast<uint8_t>(n & 0xFF)},
          2};
}

// Writes the four characters of one byte (0BCh) at `out`.
void PutItem(char* out, uint8_t value) {
  std::memcpy(out, HexItem(value).data(), 4);
}

// The voice event a voice has at the current moment.
struct FrameSlot {
  uint8_t code = 0;  // program selector
  uint8_t note = 0;
  uint8_t volume = 0;
};

class BlockPrinter {
 public:
  BlockPrinter(Listing& listing, DataLineWriter& lines,
               std::span<const uint8_t> score,
               const std::array<uint8_t, kVoiceCount>& voice_program,
               int block)
      : listing_(listing), lines_(lines), score_(score), block_(block) {
    for (int voice = 0; voice < kVoiceCount; ++voice) {
      if (voice_program[voice] == block) block_voices_ |= 1u << voice;
    }
  }

  void Print();

 private:
  void PrintFrames();
  // "    DB 0FFh" on a line of its own.
  void PrintEndRow();
  // Prints the moment whose voice events are in the slots of `used`, after
  // `pending` steps.
  void PrintRow(unsigned used, int64_t pending);
  // The end of the score with no voice event of this block: a row that
  // holds only its wait, or only the prefix.
  void PrintWaitAlone(int64_t pending);
  // Prints the grid rows that a wait of `pending` steps crosses; returns
  // the steps left for the moment's own row.
  int64_t SplitAtGrid(int64_t pending);
  void PrintGridRows(int64_t steps);

  Listing& listing_;
  DataLineWriter& lines_;
  const std::span<const uint8_t> score_;
  const int block_;
  unsigned block_voices_ = 0;  // bit v: voice v ends the song on this block

  std::array<FrameSlot, kVoiceCount> slots_{};
  int64_t output_time_ = 0;  // steps already printed
};

// One scan of the score. A code cut short at the end of the score ends the
// scan; nothing past the score is read.
void BlockPrinter::Print() {
  listing_.EndLine();
  listing_.Write("CMF_Data");
  listing_.WriteDecimal(block_);
  listing_.Write(":");

  PrintFrames();

  listing_.EndLine();
  listing_.EndLine();
}

// A frame ends at the first wait after its voice events; the waits and
// releases that follow it add to the pending wait with no slot in use, so
// they print nothing. Slots are only read when their bit in `used` is set,
// so a frame ends without emptying them.
void BlockPrinter::PrintFrames() {
  const unsigned block_voices = block_voices_;
  const uint8_t* at = score_.data();
  const uint8_t* const end = at + score_.size();
  unsigned used = 0;
  int64_t pending = 0;  // steps read and not yet printed
  while (at < end) {
    const uint8_t code = *at;
    const int kind = code >> 4;
    if (kind <= kVoiceEventLast) {
      if (end - at < 2) break;
      const uint8_t note = at[1];
      const bool has_volume = note & kVolumeFollows;
      if (has_volume && end - at < 3) break;
      if (block_voices & (1u << kind)) {
        FrameSlot& slot = slots_[kind];
        slot.code = code & 0x0F;
        slot.note = note;
        if (has_volume) slot.volume = at[2];
        used |= 1u << kind;
      }
      at += has_volume ? 3 : 2;
    } else if (kind < kShortWait) {
      ++at;  // a release or an unassigned code prints nothing
    } else if (kind < kEnd) {
      if (used != 0) {
        PrintRow(used, pending);
        used = 0;
        pending = 0;
      }
      if (kind == kShortWait) {
        pending += (code & 0x0F) + 1;
        ++at;
      } else {
        if (end - at < 2) break;
        pending += (code & 0x0F) * 256 + at[1] + 1;
        at += 2;
      }
    } else {
      if (used != 0) {
        PrintRow(used, pending);
      } else {
        PrintWaitAlone(pending);
      }
      used = 0;
      pending = 0;
      PrintEndRow();
      ++at;
    }
  }
}

void BlockPrinter::PrintEndRow() {
  lines_.state = DataLineWriter::kNewLine;
  lines_.WriteDataByte(listing_, kEndOfScore);
}

void BlockPrinter::PrintWaitAlone(int64_t pending) {
  const int64_t wait = SplitAtGrid(pending);
  if (wait == 0) {
    listing_.EndLine();
    listing_.Write(kRowWithoutWait);
    lines_.state = DataLineWriter::kPrefixWritten;
  } else {
    WriteWait(listing_, lines_, static_cast<int>(wait));
  }
  output_time_ += wait;
}

int64_t BlockPrinter::SplitAtGrid(int64_t pending) {
  lines_.state = DataLineWriter::kNewLine;
  const int64_t moment = output_time_ + pending;
  // The last multiple of 32 at or before the moment; only the last one is
  // split at, however many the wait crosses.
  const int64_t grid = moment - moment % kGridSteps;
  if (grid <= output_time_) return pending;
  PrintGridRows(grid - output_time_);
  output_time_ = grid;
  return moment - grid;
}

// A moment with voice columns: its wait (less than a grid span once split,
// so at most two bytes) and the columns, filled in place. This is where
// nearly all of the listing is written.
void BlockPrinter::PrintRow(unsigned used, int64_t pending) {
  const int64_t wait = SplitAtGrid(pending);
  output_time_ += wait;

  char* const row = listing_.Reserve(kRowSize);
  if (row == nullptr) return;  // the listing has failed; nothing more goes out
  std::memcpy(row, kBlankRow.text.data(), kRowSize);

  // As the data line writer counts them: the bytes on the line, plus one
  // when the line opened with a wait.
  uint8_t line_state = 0;
  if (wait > 0) {
    const WaitCode code = BlockWaitCode(static_cast<int>(wait));
    char* const field = row + kRowOpening;
    PutItem(field, code.bytes[0]);
    if (code.length == 2) {
      field[4] = ',';
      PutItem(field + 5, code.bytes[1]);
    }
    line_state = static_cast<uint8_t>(1 + code.length);
  }

  char* const columns = row + kRowOpening + kWaitField;
  for (unsigned rest = used; rest != 0; rest &= rest - 1) {
    const int voice = std::countr_zero(rest);
    const FrameSlot& slot = slots_[voice];
    char* const column = columns + voice * kColumnWidth;
    column[0] = ',';
    PutItem(column + 1, static_cast<uint8_t>(voice * 16 + slot.code));
    column[5] = ',';
    PutItem(column + 6, slot.note);
    line_state += 2;
    if (slot.note & kVolumeFollows) {
      column[10] = ',';
      PutItem(column + 11, slot.volume);
      ++line_state;
    }
  }
  if (wait == 0) {
    // The row's first byte takes no comma; the blank keeps the columns in
    // their places.
    columns[std::countr_zero(used) * kColumnWidth] = ' ';
  }
  listing_.Advance(kRowSize);
  lines_.state = line_state;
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

}  // namespace

void WriteBlock(Listing& listing, DataLineWriter& lines,
                std::span<const uint8_t> score,
                const std::array<uint8_t, kVoiceCount>& voice_program,
                int block) {
  BlockPrinter(listing, lines, score, voice_program, block).Print();
}

void WriteWait(Listing& listing, DataLineWriter& lines, int steps) {
  const WaitCode code = BlockWaitCode(steps);
  for (int i = 0; i < code.length; ++i) {
    lines.WriteDataByte(listing, code.bytes[i]);
  }
  // A ShortWait's field is as wide as a LongWait's.
  if (code.length == 1) listing.Write(kWaitFill);
}

}  // namespace cmf2inc
