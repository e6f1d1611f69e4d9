#ifndef CMF2INC_LISTING_LISTING_LAYOUT_H_
#define CMF2INC_LISTING_LISTING_LAYOUT_H_

// The listing's layout: the fixed texts of its frame, and where things stand
// on a data row. The writers print listings after it and the reader checks
// them against it, so this is the one place that says what a listing looks
// like; the syntaxes (listing_style.h) only fill in the assembler's words.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/instrument.h"
#include "listing/byte_items.h"
#include "score/reference_player.h"
#include "score/score_code.h"

namespace cmf2inc {

inline constexpr std::string_view kLineEnd = "\r\n";

// The header. Each text follows the syntax's comment lead, one character
// in assembler ("/*" in C, whose comments also end).
inline constexpr size_t kCommentWidth = 1;
inline constexpr std::string_view kRuleText =
    " --------------------------------";
inline constexpr std::string_view kNameLead = " Converted CMF File: ";
// Line 3 names the tool, after the comment lead and a blank: a line of
// kCreditLineWidth characters in assembler.
inline constexpr std::string_view kCreditLead = " ";
inline constexpr std::string_view kCreditText =
    "cmf2inc: CMF to assembler data";
inline constexpr size_t kCreditLineWidth = 32;
static_assert(kCommentWidth + kCreditLead.size() + kCreditText.size() ==
              kCreditLineWidth);

// The headings of the two sections, also after the comment character.
inline constexpr std::string_view kInstrumentsHeading = " === Instruments";
inline constexpr std::string_view kDataHeading = " === Data";

// An instrument line: the row prefix and its register bytes, each after the
// first following this.
inline constexpr std::string_view kInstrumentByteSeparator = ", ";

// An offsets table row: the word row prefix, kBlockInUse, then the block's
// address twice, the second after kOffsetsSeparator, then the syntax's
// record and row ends. Every block is in use.
inline constexpr std::string_view kBlockInUse = "1, ";
inline constexpr std::string_view kOffsetsSeparator = ", ";
inline constexpr size_t kOffsetsRowWords = 3;

// The time line of a block is cut at every kGridSteps steps.
inline constexpr int64_t kGridSteps = 32;
// A row's wait is shorter than the grid, so it never needs more than the
// two bytes of a LongWait.
static_assert(kGridSteps <= kLongestWait);

// A data row, by character position from the start of its line:
//   0   the row prefix ("    DB ", " .byte ", blanks in C), as long in
//       every syntax
//   7   the wait field: a ShortWait and blanks, or a LongWait's two items
//       ("0D3h     ", "0E0h,01Bh"); blanks on a row without wait
//   16  the nine voice columns of 15 characters. Voice v's column starts at
//       VoiceColumn(v): a comma (a blank for a row's first byte when it has
//       no wait) and the code byte, a comma and the note byte, then a comma
//       and the volume byte or blanks. A kept release is the code alone.
// A row of waits alone ends after its wait field. In C every row then
// takes the syntax's row end, a comma, as the initializer's lines do.
inline constexpr size_t kRowPrefix = 7;
inline constexpr size_t kWaitItem = kRowPrefix;
// A LongWait's second byte, from the start of the wait field.
inline constexpr size_t kSecondWaitByte = kByteItemWidth + 1;
inline constexpr size_t kLongWaitSecondItem = kWaitItem + kSecondWaitByte;
inline constexpr size_t kWaitField = 9;
static_assert(kSecondWaitByte + kByteItemWidth == kWaitField);

inline constexpr size_t kFirstColumn = kRowPrefix + kWaitField;
inline constexpr size_t kColumnWidth = 15;
// The items of a voice column, from its start; each follows a comma.
inline constexpr size_t kCodeItem = 1;
inline constexpr size_t kNoteItem = kCodeItem + kByteItemWidth + 1;
inline constexpr size_t kVolumeItem = kNoteItem + kByteItemWidth + 1;
static_assert(kVolumeItem + kByteItemWidth == kColumnWidth);

constexpr size_t VoiceColumn(int voice) {
  return kFirstColumn + static_cast<size_t>(voice) * kColumnWidth;
}

// Every row with voice columns is this wide, whichever voices it holds.
inline constexpr size_t kRowWidth = VoiceColumn(kVoiceCount);
inline constexpr size_t kWaitRowWidth = kFirstColumn;
static_assert(kRowPrefix + kWaitField + kVoiceCount * kColumnWidth ==
              kRowWidth);
static_assert(kRowWidth == 151 && kWaitRowWidth == 16);

// A --rhythm listing's rows with voice columns have a tenth column after the
// nine: a comma and the step's drum hit in block 0, or blanks.
inline constexpr size_t kHitColumn = kRowWidth;
inline constexpr size_t kHitItem = kHitColumn + 1;
inline constexpr size_t kHitColumnWidth = 1 + kByteItemWidth;
inline constexpr size_t kDrumRowWidth = kHitColumn + kHitColumnWidth;
static_assert(kDrumRowWidth == 156);
// The block whose rows carry the hits.
inline constexpr int kHitBlock = 0;

// The drums' table: five records of the instrument table's bytes, then a row
// of the five drums' notes.
inline constexpr size_t kRhythmTableBytes =
    kDrumCount * kInstrumentRegisterCount + kDrumCount;

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_LISTING_LAYOUT_H_
