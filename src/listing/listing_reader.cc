#include "listing/listing_reader.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <map>
#include <span>
#include <utility>

#include "common/number_text.h"
#include "common/printable_name.h"
#include "listing/listing_layout.h"
#include "listing/listing_writer.h"

namespace cmf2inc {
namespace {

// SplitLines takes the line end apart byte by byte.
static_assert(kLineEnd == "\r\n");

// A broken listing can break every row; past this many, one more line says
// so and the rest are dropped.
constexpr size_t kMaxProblems = 50;

std::string Num(int64_t value) { return std::to_string(value); }
// A byte in hexadecimal, for the problems of no particular syntax.
std::string Hex2(uint8_t value) { return HexDigits(value) + "h"; }

// Joins text without the temporaries of operator+.
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string text;
  (text.append(std::string_view(parts)), ...);
  return text;
}

// One operand of a DB line and the character position where it begins.
struct Item {
  size_t column;
  uint8_t value;
};

int HexDigit(char c) {
  const size_t digit = kHexDigits.find(c);
  return digit == std::string_view::npos ? -1 : static_cast<int>(digit);
}

// The value of a four-character byte item of `form`, or -1.
int ItemValue(std::string_view token, ByteForm form) {
  if (token.size() < kByteItemWidth || token[0] != '0') return -1;
  const bool suffix = form == ByteForm::kSuffixH;
  if (suffix ? token[3] != 'h' : token[1] != 'x') return -1;
  const int high = HexDigit(suffix ? token[1] : token[2]);
  const int low = HexDigit(suffix ? token[2] : token[3]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The operands from column `at` on as an assembler (or a C compiler) takes
// them: byte items separated by commas, blanks around them ignored. False,
// with the reason, on anything else.
bool ReadItems(std::string_view line, size_t at, ByteForm form,
               std::vector<Item>& items, std::string& why) {
  items.clear();
  bool item_wanted = true;
  for (;;) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size()) break;
    if (!item_wanted) {
      if (line[at] != ',') {
        why = Cat("bytes not separated by a comma at column ", Num(at + 1));
        return false;
      }
      ++at;
      item_wanted = true;
      continue;
    }
    const int value = ItemValue(line.substr(at, kByteItemWidth), form);
    if (value < 0) {
      why = Cat("no byte item at column ", Num(at + 1));
      return false;
    }
    items.push_back({at, static_cast<uint8_t>(value)});
    at += kByteItemWidth;
    item_wanted = false;
  }
  if (item_wanted && !items.empty()) {
    why = "a comma with no byte after it";
    return false;
  }
  return true;
}

// What a block line turned out to be. A row of waits alone is a grid row
// when an empty line follows it, and the last moment's row when the end row
// does.
enum class RowKind { kLabel, kWaitsAlone, kEmpty, kMoment, kBare, kLoopLabel };

class Reader {
 public:
  Reader(std::string_view text, const ListingStyle& style)
      : text_(text),
        syntax_(*style.syntax),
        symbols_(style.symbols),
        constants_(ListingConstants(ListingContent(), style)),
        releases_(style.releases),
        form_(syntax_.items->form()),
        end_row_(Cat(syntax_.byte_row, (*syntax_.items)[kEndOfScore],
                     syntax_.row_end)) {}

  ListingReading Read() {
    SplitLines();
    if (ReadHeader() && ReadInstruments()) {
      bool blocks_read = true;
      for (int block = 0; block < kBlockCount && blocks_read; ++block) {
        blocks_read = ReadBlock(block);
      }
      if (blocks_read) {
        ReadOffsets();
        CheckBlocksAgree();
      }
    }
    return std::move(reading_);
  }

 private:
  void SplitLines();
  bool ReadHeader();
  std::optional<int64_t> ReadConstant(std::string_view name, int64_t largest,
                                      const std::string& what, bool required);
  bool ReadConstants();
  // A row of `bytes.size()` byte items after `prefix`, joined as the
  // instruments' are, then `row_end`; `what` names it in problems.
  bool ReadByteRow(std::string_view prefix, std::string_view row_end,
                   std::span<uint8_t> bytes, std::string_view what);
  bool ReadInstruments();
  bool ReadRhythm();
  bool ReadBlock(int block);
  // `row` is line `line` without the syntax's row end.
  RowKind ReadRow(size_t line, std::string_view row, ListingBlock& block,
                  int64_t time, int64_t& wait);
  // The readers of a row's parts. Each takes the items from the part on,
  // adds their bytes to `block`, and returns how many items the part takes,
  // or 0 where the row cannot be read on.
  size_t ReadWait(size_t line, std::span<const Item> items, ListingBlock& block,
                  int64_t& wait);
  // A --rhythm listing's drum hit, in the column after the voices'.
  size_t ReadHit(size_t line, std::span<const Item> items, ListingBlock& block);
  bool IsKeptRelease(uint8_t code) const;
  // A release or a VoiceEvent in voice v's column; `last_voice` is the
  // voice of the column before it, for the order of the columns.
  size_t ReadRelease(size_t line, const Item& item, ListingBlock& block,
                     int& last_voice);
  size_t ReadVoiceEvent(size_t line, std::span<const Item> items,
                        ListingBlock& block, int& last_voice);
  // Whether `line` of block `number` is (or is meant as) its loop label.
  bool IsLoopLabel(std::string_view line, int number) const;
  void ReadLoopLabel(int number, RowKind previous, int64_t previous_start,
                     int64_t time, bool& read);
  // A row read through: its width, and for a moment's row, that its wait
  // ends inside the stretch of the grid where it began.
  RowKind CheckRowFits(size_t line, size_t width, bool has_voices, int64_t time,
                       int64_t wait);
  void ReadOffsets();
  void CheckBlocksAgree();

  bool AtEnd() const { return next_ >= lines_.size(); }
  std::string Hex(uint8_t value) const {
    return std::string((*syntax_.items)[value]);
  }
  std::string Comment(std::string_view lead, std::string_view text = "") const {
    return Cat(syntax_.comment, lead, text, syntax_.comment_end);
  }
  // The first line that opens a table: its declaration where the syntax
  // has one, else its opening.
  std::string TableOpeningLine(const TableForm& form,
                               std::string_view name) const {
    return syntax_.declaration.empty()
               ? Cat(form.type, name, form.dimensions, syntax_.table_open)
               : Cat(syntax_.declaration, form.type, name, form.dimensions,
                     ";");
  }
  // Takes the lines that open a table: its declaration where the syntax
  // has one, and its opening.
  bool ExpectTableOpening(const TableForm& form, std::string_view name) {
    return (syntax_.declaration.empty() ||
            Expect(Cat(syntax_.declaration, form.type, name, form.dimensions,
                       ";"))) &&
           Expect(Cat(form.type, name, form.dimensions, syntax_.table_open));
  }
  // Takes the next line if it is `expected`; otherwise reports it.
  bool Expect(std::string_view expected);
  bool ExpectLines(std::span<const std::string_view> lines);
  // The line after a table's rows, where the syntax has one.
  bool ExpectTableEnd() {
    return syntax_.table_end.empty() || Expect(syntax_.table_end);
  }
  void Problem(size_t line, const std::string& message) {
    Problem(Cat("line ", Num(line + 1), ": ", message));
  }
  void Problem(const std::string& message);

  std::string_view text_;
  const ListingSyntax& syntax_;
  const SymbolNames& symbols_;
  const std::vector<ListingConstant> constants_;
  const bool releases_;
  const ByteForm form_;
  const std::string end_row_;
  std::vector<std::string_view> lines_;
  size_t next_ = 0;
  int instrument_count_ = 0;
  int block_number_ = 0;  // of the block being read
  // In the block being read, after its loop label: the voices whose first
  // event since has been read.
  bool after_loop_label_ = false;
  unsigned loaded_after_loop_ = 0;
  ListingReading reading_;
};

void Reader::Problem(const std::string& message) {
  auto& problems = reading_.problems;
  if (problems.size() < kMaxProblems) {
    problems.push_back(message);
  } else if (problems.size() == kMaxProblems) {
    problems.push_back("more problems not shown");
  }
}

void Reader::SplitLines() {
  if (text_.empty()) {
    Problem("the listing is empty");
    return;
  }
  size_t start = 0;
  while (start < text_.size()) {
    size_t end = text_.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text_.size();
    std::string_view line = text_.substr(start, end - start);
    if (last) {
      Problem(lines_.size(), "text after the last line end");
    } else if (line.empty() || line.back() != '\r') {
      Problem(lines_.size(), "ends with a bare LF, not CR LF");
    } else {
      line.remove_suffix(1);
    }
    if (line.find('\r') != std::string_view::npos) {
      Problem(lines_.size(), "holds a CR that ends no line");
    }
    lines_.push_back(line);
    start = end + 1;
  }
}

bool Reader::Expect(std::string_view expected) {
  if (AtEnd()) {
    Problem(Cat("the listing ends where \"", expected, "\" should follow"));
    return false;
  }
  if (lines_[next_] != expected) {
    Problem(next_, Cat("\"", lines_[next_], "\" where \"", expected,
                       "\" should stand"));
    return false;
  }
  ++next_;
  return true;
}

bool Reader::ExpectLines(std::span<const std::string_view> lines) {
  for (const std::string_view line : lines) {
    if (!Expect(line)) return false;
  }
  return true;
}

bool Reader::ReadHeader() {
  if (!Expect(Comment(kRuleText))) return false;
  const std::string name_prefix = Cat(syntax_.comment, kNameLead);
  if (AtEnd() || !lines_[next_].starts_with(name_prefix) ||
      lines_[next_].size() < name_prefix.size() + syntax_.comment_end.size() ||
      !lines_[next_].ends_with(syntax_.comment_end)) {
    Problem(next_, "the line that quotes the input is missing");
    return false;
  }
  const std::string_view name = lines_[next_].substr(
      name_prefix.size(),
      lines_[next_].size() - name_prefix.size() - syntax_.comment_end.size());
  // The writer shows control characters as "?", and in C each "*" beside a
  // "/": none may be left.
  if (PrintableName(name) != name) {
    Problem(next_, "the input name holds a control character");
  } else if (NameInComment(name, syntax_) != name) {
    Problem(next_, "the input name holds \"/*\" or \"*/\" in a C comment");
  }
  reading_.listing.input_name = std::string(name);
  ++next_;
  const size_t credit_width = kCreditLineWidth - kCommentWidth +
                              syntax_.comment.size() +
                              syntax_.comment_end.size();
  if (AtEnd() || lines_[next_].size() != credit_width ||
      !lines_[next_].starts_with(Cat(syntax_.comment, kCreditLead)) ||
      !lines_[next_].ends_with(syntax_.comment_end)) {
    Problem(next_, Cat("the credit line is not a comment of ",
                       Num(credit_width), " characters"));
    return false;
  }
  ++next_;
  if (!Expect("")) return false;
  if (!syntax_.type_lines.empty() &&
      !(ExpectLines(syntax_.type_lines) && Expect("") &&
        ExpectLines(syntax_.linkage_open) && Expect(""))) {
    return false;
  }
  return Expect(Comment(kInstrumentsHeading)) && Expect("");
}

// A constant's line, `name` and a decimal value from 0 to `largest`, when
// it is the next line; a problem when it is required and missing, or its
// value is not such a number (`what` names the constant in the message).
std::optional<int64_t> Reader::ReadConstant(std::string_view name,
                                            int64_t largest,
                                            const std::string& what,
                                            bool required) {
  const std::string prefix = Cat(syntax_.constant_lead, name, syntax_.constant);
  if (AtEnd() || !lines_[next_].starts_with(prefix)) {
    if (required) Problem(next_, Cat("\"", prefix, "\" is missing"));
    return std::nullopt;
  }
  const std::string_view digits = lines_[next_].substr(prefix.size());
  int64_t value = 0;
  bool number = !digits.empty() && digits.size() <= 10 &&
                (digits[0] != '0' || digits.size() == 1);
  for (const char c : digits) {
    number = number && c >= '0' && c <= '9';
    value = value * 10 + (c - '0');
  }
  if (!number || value > largest) {
    Problem(next_, Cat(what, " is not a number from 0 to ", Num(largest)));
    ++next_;
    return std::nullopt;
  }
  ++next_;
  return value;
}

// The instrument count, then the constants the style asks for, then those
// of the extensions the listing has; the count is left in reading_ as the
// number of records.
bool Reader::ReadConstants() {
  for (size_t i = 0; i < constants_.size(); ++i) {
    const bool count = i == 0;
    const std::optional<int64_t> value =
        ReadConstant(constants_[i].name, count ? 255 : 65535,
                     count ? std::string("the instrument count")
                           : std::string(constants_[i].name),
                     /*required=*/true);
    if (!value) return false;
    if (count) instrument_count_ = static_cast<int>(*value);
  }
  ParsedListing& listing = reading_.listing;
  const size_t before = reading_.problems.size();
  if (const std::optional<int64_t> step =
          ReadConstant(symbols_.loop_step, kLastScoreTick / kTicksPerStep,
                       symbols_.loop_step, /*required=*/false)) {
    listing.loop_step = static_cast<int32_t>(*step);
  }
  if (const std::optional<int64_t> voices =
          ReadConstant(symbols_.voices, kAllVoicesMask, symbols_.voices,
                       /*required=*/false)) {
    listing.voices = static_cast<uint16_t>(*voices);
    if (listing.voices == 0)
      Problem(next_ - 1, "the listing plays on no voice");
  }
  return reading_.problems.size() == before;
}

bool Reader::ReadByteRow(std::string_view prefix, std::string_view row_end,
                         std::span<uint8_t> bytes, std::string_view what) {
  if (AtEnd()) {
    Problem(Cat("the listing ends where ", what, " should stand"));
    return false;
  }
  const std::string_view line = lines_[next_];
  std::vector<Item> items;
  std::string why;
  std::string rebuilt(prefix);
  const bool read = line.starts_with(prefix) && line.ends_with(row_end) &&
                    ReadItems(line.substr(0, line.size() - row_end.size()),
                              prefix.size(), form_, items, why) &&
                    items.size() == bytes.size();
  for (size_t b = 0; read && b < bytes.size(); ++b) {
    bytes[b] = items[b].value;
    if (b > 0) rebuilt += kInstrumentByteSeparator;
    rebuilt += Hex(items[b].value);
  }
  rebuilt += row_end;
  if (!read || rebuilt != line) {
    Problem(next_, Cat("not ", what));
    return false;
  }
  ++next_;
  return true;
}

bool Reader::ReadInstruments() {
  if (!ReadConstants() || !Expect("") ||
      !ExpectTableOpening(syntax_.record_table, symbols_.instruments)) {
    return false;
  }
  const std::string row_end = Cat(syntax_.record_end, syntax_.row_end);
  for (int i = 0; i < instrument_count_; ++i) {
    InstrumentRegisters registers{};
    if (!ReadByteRow(syntax_.record_row, row_end, registers,
                     "an instrument line of eleven bytes")) {
      return false;
    }
    reading_.listing.instruments.push_back(registers);
  }
  if (instrument_count_ == 0 && !syntax_.no_records_row.empty() &&
      !Expect(syntax_.no_records_row)) {
    return false;
  }
  if (!ExpectTableEnd() || !Expect("")) return false;
  if (!AtEnd() &&
      lines_[next_] == TableOpeningLine(syntax_.byte_table, symbols_.rhythm)) {
    if (!ReadRhythm() || !Expect("")) return false;
  }
  return Expect(Comment(kDataHeading)) && Expect("");
}

// The drums' table: five records, then their five notes, each a MIDI note.
bool Reader::ReadRhythm() {
  if (!ExpectTableOpening(syntax_.byte_table, symbols_.rhythm)) return false;
  RhythmTable rhythm;
  for (InstrumentRegisters& record : rhythm.records) {
    if (!ReadByteRow(syntax_.byte_row, syntax_.row_end, record,
                     "a drum's record line of eleven bytes")) {
      return false;
    }
  }
  if (!ReadByteRow(syntax_.byte_row, syntax_.row_end, rhythm.notes,
                   "a line of the five drums' notes")) {
    return false;
  }
  for (int drum = 0; drum < kDrumCount; ++drum) {
    if (rhythm.notes[drum] >= kNoteCount) {
      Problem(next_ - 1, Cat("drum ", Num(drum), "'s note ",
                             Hex(rhythm.notes[drum]), " is past 127"));
    }
  }
  reading_.listing.rhythm = rhythm;
  return ExpectTableEnd();
}

bool Reader::ReadBlock(int number) {
  if (number > 0 && !Expect("")) return false;
  if (!ExpectTableOpening(syntax_.byte_table, symbols_.data[number])) {
    return false;
  }

  ListingBlock& block = reading_.listing.blocks[number];
  block_number_ = number;
  after_loop_label_ = false;
  loaded_after_loop_ = 0;
  const std::string name = Cat("block ", Num(number));
  int64_t time = 0;  // steps before the row at hand
  RowKind previous = RowKind::kLabel;
  size_t previous_line = next_ - 1;
  int64_t previous_start = 0;  // where the previous row's wait began
  bool loop_label_read = false;

  for (;; ++next_) {
    if (AtEnd()) {
      Problem(Cat("the listing ends inside ", name));
      return false;
    }
    const std::string_view line = lines_[next_];
    if (line == end_row_) {
      if (previous == RowKind::kLabel || previous == RowKind::kEmpty ||
          previous == RowKind::kLoopLabel) {
        Problem(next_, Cat("the end row of ", name,
                           " follows no row of the last moment"));
      }
      if (previous == RowKind::kWaitsAlone &&
          previous_start / kGridSteps != time / kGridSteps) {
        Problem(previous_line,
                Cat("the last row's wait crosses step ",
                    Num(time - time % kGridSteps), " of the grid"));
      }
      if (reading_.listing.loop_step && !loop_label_read) {
        Problem(next_, Cat(name, " has no loop label"));
      }
      block.bytes.push_back(kEndOfScore);
      ++next_;
      return ExpectTableEnd() && Expect("");
    }
    if (IsLoopLabel(line, number)) {
      ReadLoopLabel(number, previous, previous_start, time, loop_label_read);
      previous = RowKind::kLoopLabel;
      previous_line = next_;
      continue;
    }

    if (previous == RowKind::kWaitsAlone) {
      if (!line.empty()) {
        Problem(previous_line,
                "a row of waits alone is followed neither by an empty line "
                "nor by the end row");
      } else if (time % kGridSteps != 0) {
        Problem(previous_line, Cat("the grid row ends at step ", Num(time),
                                   ", not on a multiple of ", Num(kGridSteps)));
      }
    }
    if (previous == RowKind::kBare) {
      Problem(previous_line,
              "a row without wait and voices stands elsewhere than before "
              "the end row");
    }
    if (line.empty()) {
      if (previous != RowKind::kWaitsAlone) {
        Problem(next_, Cat("an empty line inside ", name,
                           " that follows no grid row"));
      }
      previous = RowKind::kEmpty;
      previous_line = next_;
      continue;
    }
    if (line.ends_with(syntax_.table_open)) {
      Problem(next_, Cat(name, " has no end row"));
      return false;
    }
    std::string_view row = line;
    if (line != syntax_.bare_row) {
      if (line.ends_with(syntax_.row_end)) {
        row.remove_suffix(syntax_.row_end.size());
      } else {
        Problem(next_,
                Cat("the row does not end with \"", syntax_.row_end, "\""));
      }
    }
    int64_t wait = 0;
    const RowKind kind = ReadRow(next_, row, block, time, wait);
    previous_start = time;
    time += wait;
    block.steps += wait;
    previous = kind;
    previous_line = next_;
  }
}

bool Reader::IsLoopLabel(std::string_view line, int number) const {
  return !line.empty() && !line.starts_with(syntax_.byte_row) &&
         line.find(symbols_.loop[number]) != std::string_view::npos;
}

// The label stands before the block's first code at the loop step: where
// the rows before it have reached the step, after a grid row's empty line or
// a row of waits alone that ends inside its stretch of the grid, never after
// the codes of the step itself.
void Reader::ReadLoopLabel(int number, RowKind previous, int64_t previous_start,
                           int64_t time, bool& read) {
  const std::string name = Cat("block ", Num(number));
  ParsedListing& listing = reading_.listing;
  const size_t offset = listing.blocks[number].bytes.size();
  if (!listing.loop_step) {
    Problem(next_,
            Cat("a loop label in a listing without ", symbols_.loop_step));
    return;
  }
  if (lines_[next_] != PositionLabel(syntax_, symbols_.loop[number],
                                     symbols_.data[number], offset)) {
    Problem(next_, Cat("not the loop label of ", name, " at its place, ",
                       Num(offset), " bytes in"));
  }
  if (read) Problem(next_, Cat(name, " has a second loop label"));
  read = true;
  if (time != *listing.loop_step) {
    Problem(next_,
            Cat("the loop label of ", name, " stands at step ", Num(time),
                ", not at the loop step ", Num(*listing.loop_step)));
  }
  if (previous == RowKind::kMoment) {
    Problem(next_,
            Cat("the loop label of ", name, " follows codes of its own step"));
  } else if (previous == RowKind::kWaitsAlone &&
             (time % kGridSteps == 0 ||
              previous_start / kGridSteps != time / kGridSteps)) {
    Problem(next_, Cat("the row of waits before the loop label of ", name,
                       " crosses or ends on the grid"));
  }
  listing.restart[number] = offset;
  after_loop_label_ = true;
}

// Reads one row of a block: an optional wait field, then voice events, each
// in its own voice's column. Returns its kind and its wait.
RowKind Reader::ReadRow(size_t line_number, std::string_view line,
                        ListingBlock& block, int64_t time, int64_t& wait) {
  if (line == syntax_.bare_row) return RowKind::kBare;
  if (!line.starts_with(syntax_.byte_row)) {
    Problem(line_number, "not a data row");
    return RowKind::kMoment;
  }
  std::vector<Item> items;
  std::string why;
  if (!ReadItems(line, kRowPrefix, form_, items, why)) {
    Problem(line_number, why);
    return RowKind::kMoment;
  }
  if (items.empty()) {
    Problem(line_number, "a row without bytes is not the bare row");
    return RowKind::kBare;
  }

  const std::span<const Item> all(items);
  size_t at = 0;
  if (items[0].column == kWaitItem) {
    at = ReadWait(line_number, all, block, wait);
    if (at == 0) return RowKind::kMoment;
  }
  int last_voice = -1;
  const bool has_voices = at < items.size();
  while (at < items.size()) {
    const std::span<const Item> rest = all.subspan(at);
    size_t taken = 0;
    if (rest[0].column == kHitItem && reading_.listing.rhythm) {
      taken = ReadHit(line_number, rest, block);
    } else if (IsKeptRelease(rest[0].value)) {
      taken = ReadRelease(line_number, rest[0], block, last_voice);
    } else {
      taken = ReadVoiceEvent(line_number, rest, block, last_voice);
    }
    if (taken == 0) return RowKind::kMoment;
    at += taken;
  }
  return CheckRowFits(line_number, line.size(), has_voices, time, wait);
}

RowKind Reader::CheckRowFits(size_t line_number, size_t width, bool has_voices,
                             int64_t time, int64_t wait) {
  if (!has_voices) {
    if (width != kWaitRowWidth) {
      Problem(line_number, Cat("a row of waits alone is ", Num(width),
                               " characters, not ", Num(kWaitRowWidth)));
    }
    return RowKind::kWaitsAlone;
  }
  const size_t row_width = reading_.listing.rhythm ? kDrumRowWidth : kRowWidth;
  if (width != row_width) {
    Problem(line_number, Cat("a row with voice columns is ", Num(width),
                             " characters, not ", Num(row_width)));
  }
  if (time / kGridSteps != (time + wait) / kGridSteps) {
    Problem(line_number,
            Cat("the row's wait crosses step ",
                Num(time + wait - (time + wait) % kGridSteps), " of the grid"));
  }
  return RowKind::kMoment;
}

size_t Reader::ReadWait(size_t line_number, std::span<const Item> items,
                        ListingBlock& block, int64_t& wait) {
  const uint8_t first = items[0].value;
  // A LongWait's second byte stands in its place in the field.
  const bool second =
      items.size() > 1 && items[1].column == kLongWaitSecondItem;
  const uint8_t field[2] = {first, second ? items[1].value : uint8_t{0}};
  const ScoreCode code =
      DecodeCode(std::span<const uint8_t>(field, second ? 2 : 1));
  if (code.kind == CodeKind::kWait && code.length == 0) {
    Problem(line_number, Cat("the LongWait ", Hex(first), " is cut short"));
    return 0;
  }
  if (code.kind == CodeKind::kEnd) {
    Problem(line_number, Cat("a wait whose first byte is ", Hex(first),
                             ", which reads as EndOfScore"));
    return 0;
  }
  if (code.kind != CodeKind::kWait) {
    Problem(line_number, Cat(Hex(first), " stands where the wait goes"));
    return 0;
  }
  wait = code.steps;
  const size_t length = static_cast<size_t>(code.length);
  for (size_t i = 0; i < length; ++i) block.bytes.push_back(items[i].value);
  return length;
}

// A hit stands last, in block 0 only, and names at least one drum.
size_t Reader::ReadHit(size_t line_number, std::span<const Item> items,
                       ListingBlock& block) {
  const uint8_t code = items[0].value;
  if (!IsDrumHit(code)) {
    Problem(line_number, Cat(Hex(code), " in the drums' column is no hit"));
    return 0;
  }
  if (block_number_ != kHitBlock) {
    Problem(line_number, Cat("a drum hit in block ", Num(block_number_),
                             ": the hits stand in block ", Num(kHitBlock)));
  }
  if (items.size() > 1) {
    Problem(line_number, "bytes after the drums' column");
    return 0;
  }
  block.bytes.push_back(code);
  ++block.hits;
  return 1;
}

bool Reader::IsKeptRelease(uint8_t code) const {
  return releases_ && (code >> 4) == 0x9 && (code & 15) < kVoiceCount;
}

size_t Reader::ReadRelease(size_t line_number, const Item& item,
                           ListingBlock& block, int& last_voice) {
  const int voice = item.value & 15;
  if (item.column != VoiceColumn(voice) + kCodeItem || voice <= last_voice) {
    Problem(line_number,
            Cat("the release of voice ", Num(voice), " is out of its column"));
  }
  block.bytes.push_back(item.value);
  ++block.releases[voice];
  last_voice = voice;
  return 1;
}

size_t Reader::ReadVoiceEvent(size_t line_number, std::span<const Item> items,
                              ListingBlock& block, int& last_voice) {
  const uint8_t code = items[0].value;
  const int voice = code >> 4;
  if (voice >= kVoiceCount) {
    Problem(line_number, Cat("the code ", Hex(code), " at column ",
                             Num(items[0].column + 1), " is no VoiceEvent"));
    return 0;
  }
  const size_t column = VoiceColumn(voice);
  if (items[0].column != column + kCodeItem || voice <= last_voice) {
    Problem(line_number,
            Cat("the event of voice ", Num(voice), " is out of its column"));
  }
  if (items.size() < 2 || items[1].column != column + kNoteItem) {
    Problem(line_number, Cat("the VoiceEvent ", Hex(code), " is cut short"));
    return 0;
  }
  const uint8_t note = items[1].value;
  const bool has_volume = note & kVolumeFollows;
  if (has_volume &&
      (items.size() < 3 || items[2].column != column + kVolumeItem)) {
    Problem(line_number, Cat("the VoiceEvent ", Hex(code), " ", Hex(note),
                             " is cut short: its volume byte is missing"));
    return 0;
  }
  // A restart at the loop point finds the voices as the song's end left
  // them: each voice's first note after it must load its program and set
  // its volume, as the first time.
  if (after_loop_label_ && !(loaded_after_loop_ & (1u << voice))) {
    loaded_after_loop_ |= 1u << voice;
    if ((code & 15) == kKeepProgram || !has_volume) {
      Problem(line_number, Cat("the first event of voice ", Num(voice),
                               " after the loop label lacks its program "
                               "load or its volume byte"));
    }
  }
  const size_t length = has_volume ? 3 : 2;
  for (size_t i = 0; i < length; ++i) block.bytes.push_back(items[i].value);
  ++block.voice_events[voice];
  last_voice = voice;
  return length;
}

void Reader::ReadOffsets() {
  if (!Expect("") || !Expect("") ||
      !ExpectTableOpening(syntax_.offsets_table, symbols_.offsets)) {
    return;
  }
  const bool loop = reading_.listing.loop_step.has_value();
  for (int block = 0; block < kBlockCount; ++block) {
    const std::string start = Cat(syntax_.address_of, symbols_.data[block]);
    const std::string restart = Cat(
        syntax_.address_of, loop ? symbols_.loop[block] : symbols_.data[block]);
    if (!Expect(Cat(syntax_.word_row, kBlockInUse, start, kOffsetsSeparator,
                    restart, syntax_.record_end, syntax_.row_end))) {
      return;
    }
  }
  if (!ExpectTableEnd()) return;
  if (!syntax_.linkage_close.empty() &&
      !(Expect("") && ExpectLines(syntax_.linkage_close))) {
    return;
  }
  if (!AtEnd()) Problem(next_, "text after the offsets table");
}

void Reader::CheckBlocksAgree() {
  const auto& blocks = reading_.listing.blocks;
  for (int b = 1; b < kBlockCount; ++b) {
    if (blocks[b].steps != blocks[0].steps) {
      Problem(Cat("block ", Num(b), " lasts ", Num(blocks[b].steps),
                  " steps, block 0 ", Num(blocks[0].steps)));
    }
  }
  const ParsedListing& listing = reading_.listing;
  if (listing.loop_step && *listing.loop_step >= blocks[0].steps) {
    Problem(Cat("the loop step ", Num(*listing.loop_step),
                " is not before the song's end at step ",
                Num(blocks[0].steps)));
  }
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    int found_in = -1;
    for (int b = 0; b < kBlockCount; ++b) {
      if (blocks[b].voice_events[voice] == 0 &&
          blocks[b].releases[voice] == 0) {
        continue;
      }
      if (listing.rhythm && voice >= kFirstDrumVoice) {
        Problem(Cat("voice ", Num(voice), " plays in block ", Num(b),
                    ": in a --rhythm listing voices ", Num(kFirstDrumVoice),
                    " to 8 are the drums'"));
      }
      if ((listing.voices & (1u << voice)) == 0) {
        Problem(Cat("voice ", Num(voice), " plays in block ", Num(b),
                    ", which ", symbols_.voices, " leaves out"));
      }
      if (found_in >= 0) {
        Problem(Cat("voice ", Num(voice), " appears in blocks ", Num(found_in),
                    " and ", Num(b)));
      }
      found_in = b;
    }
  }
}

}  // namespace

ListingReading ReadListing(std::string_view text, const ListingStyle& style) {
  return Reader(text, style).Read();
}

std::vector<std::string> ListingProblems(std::string_view listing,
                                         const ListingStyle& style) {
  return ReadListing(listing, style).problems;
}

std::vector<std::string> VoiceBlockProblems(
    const ParsedListing& listing,
    const std::array<uint8_t, kVoiceCount>& voice_block,
    const std::array<int, kVoiceCount>& notes_started) {
  std::vector<std::string> problems;
  for (int voice = 0; voice < kVoiceCount; ++voice) {
    const int block = voice_block[voice];
    for (int b = 0; b < kBlockCount; ++b) {
      const bool appears = listing.blocks[b].voice_events[voice] > 0;
      const bool belongs = block == b && notes_started[voice] > 0;
      if (appears && !belongs) {
        problems.push_back(Cat("voice ", Num(voice), " of block ", Num(block),
                               " appears in block ", Num(b)));
      } else if (belongs && !appears) {
        problems.push_back(Cat("voice ", Num(voice), " started ",
                               Num(notes_started[voice]),
                               " notes but is missing from block ", Num(b)));
      }
    }
  }
  return problems;
}

namespace {

// Each moment (step) at which a voice starts a note, with the program it
// sounds with: voice v starts out holding program v, and loads change it.
// Of several events of a voice at one moment, the last counts.
using SoundingPrograms =
    std::array<std::vector<std::pair<int64_t, int>>, kVoiceCount>;

SoundingPrograms ProgramsPlayed(std::span<const uint8_t> code) {
  SoundingPrograms played;
  std::array<int, kVoiceCount> program;
  for (int v = 0; v < kVoiceCount; ++v) program[v] = v;
  int64_t step = 0;
  while (!code.empty()) {
    const ScoreCode decoded = DecodeCode(code);
    if (decoded.length == 0) break;
    code = code.subspan(static_cast<size_t>(decoded.length));
    if (decoded.kind == CodeKind::kWait) step += decoded.steps;
    if (decoded.kind != CodeKind::kVoiceEvent) continue;
    const int v = decoded.voice;
    if (decoded.selector != kKeepProgram) program[v] = decoded.selector - 1;
    auto& moments = played[v];
    if (!moments.empty() && moments.back().first == step) moments.pop_back();
    moments.emplace_back(step, program[v]);
  }
  return played;
}

}  // namespace

std::vector<std::string> SoundingProgramProblems(
    const ParsedListing& listing, std::span<const uint8_t> score,
    const std::array<uint8_t, kVoiceCount>& voice_block) {
  std::vector<std::string> problems;
  const SoundingPrograms expected = ProgramsPlayed(score);
  for (int b = 0; b < kBlockCount; ++b) {
    const SoundingPrograms printed = ProgramsPlayed(listing.blocks[b].bytes);
    for (int v = 0; v < kVoiceCount; ++v) {
      if (voice_block[v] != b) continue;
      if (printed[v] == expected[v]) continue;
      // The first moment that differs.
      size_t i = 0;
      while (i < printed[v].size() && i < expected[v].size() &&
             printed[v][i] == expected[v][i]) {
        ++i;
      }
      const auto describe = [](const std::vector<std::pair<int64_t, int>>& m,
                               size_t at) {
        return at < m.size() ? Cat("program ", Num(m[at].second), " at step ",
                                   Num(m[at].first))
                             : std::string("nothing");
      };
      problems.push_back(Cat("voice ", Num(v), " in block ", Num(b), " plays ",
                             describe(printed[v], i), " where the song has ",
                             describe(expected[v], i)));
    }
  }
  return problems;
}

std::vector<std::string> DrumHitProblems(const ParsedListing& listing,
                                         std::span<const PlacedHit> hits) {
  // The drums hit at each step, as block 0 reads, and as the song's notes
  // ask.
  std::map<int64_t, uint8_t> listed, asked;
  const std::vector<uint8_t>& bytes = listing.blocks[kHitBlock].bytes;
  int64_t step = 0;
  for (std::span<const uint8_t> rest(bytes); !rest.empty();) {
    const ScoreCode code = DecodeCode(rest);
    if (code.length == 0) break;
    if (code.kind == CodeKind::kWait) step += code.steps;
    if (IsDrumHit(rest[0])) listed[step] |= rest[0] - kDrumHitBase;
    rest = rest.subspan(static_cast<size_t>(code.length));
  }
  for (const PlacedHit& hit : hits) {
    assert(hit.drum >= 0 && hit.drum < kDrumCount);
    asked[hit.step] |= DrumBit(hit.drum);
  }
  std::vector<std::string> problems;
  for (const auto& [at, drums] : asked) {
    const auto found = listed.find(at);
    const uint8_t hit = found == listed.end() ? 0 : found->second;
    if (hit != drums) {
      problems.push_back(Cat("step ", Num(at), " hits drums ", Hex2(hit),
                             ", the song's notes ", Hex2(drums)));
    }
  }
  for (const auto& [at, drums] : listed) {
    if (!asked.contains(at)) {
      problems.push_back(Cat("step ", Num(at), " hits drums ", Hex2(drums),
                             " that no note of the song asks for"));
    }
  }
  if (problems.size() > kMaxProblems) problems.resize(kMaxProblems);
  return problems;
}

std::vector<std::string> SoundingRecordProblems(
    const ParsedListing& listing, std::span<const PlacedNote> notes) {
  // A voice's moments from the block it appears in; CheckBlocksAgree
  // reports a voice found in two.
  SoundingPrograms played;
  for (const ListingBlock& block : listing.blocks) {
    SoundingPrograms of_block = ProgramsPlayed(block.bytes);
    for (int v = 0; v < kVoiceCount; ++v) {
      if (!of_block[v].empty()) played[v] = std::move(of_block[v]);
    }
  }
  std::vector<std::string> problems;
  for (const PlacedNote& note : notes) {
    if (problems.size() == kMaxProblems) {
      problems.push_back("and more notes");
      break;
    }
    assert(note.voice >= 0 && note.voice < kVoiceCount);
    const auto& moments = played[note.voice];
    const auto at =
        std::lower_bound(moments.begin(), moments.end(), note.step,
                         [](const std::pair<int64_t, int>& m, int64_t step) {
                           return m.first < step;
                         });
    const std::string where =
        Cat("the note on voice ", Num(note.voice), " at step ", Num(note.step));
    if (at == moments.end() || at->first != note.step) {
      problems.push_back(Cat(where, " is not in the listing"));
      continue;
    }
    const int program = at->second;
    if (static_cast<size_t>(program) >= listing.instruments.size()) {
      problems.push_back(Cat(where, " plays program ", Num(program),
                             ", which has no record in the listing"));
    } else if (listing.instruments[program] != note.record) {
      problems.push_back(Cat(where, " plays program ", Num(program),
                             ", whose record is not its instrument's"));
    }
  }
  return problems;
}

}  // namespace cmf2inc
