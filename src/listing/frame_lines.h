#ifndef CMF2INC_LISTING_FRAME_LINES_H_
#define CMF2INC_LISTING_FRAME_LINES_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "listing/listing_style.h"
#include "listing/listing_text.h"

namespace cmf2inc {

// The lines of a listing's frame in one syntax, for the listing and for a
// C listing's declarations alike. Each method writes whole lines, ended.
class FrameLines {
 public:
  FrameLines(ListingText& listing, const ListingSyntax& syntax)
      : listing_(listing), syntax_(syntax) {}

  // The three header lines: the rule, the input's name, the credit.
  void Header(std::string_view input_name);
  // A comment line of `lead` and `text`.
  void Comment(std::string_view lead, std::string_view text = "");
  void Line(std::string_view text);
  void Lines(std::span<const std::string_view> lines);
  void Constant(std::string_view name, int64_t value);
  // A table's declaration, ended ("extern const unsigned char X[];").
  void Declaration(const TableForm& form, std::string_view name);
  // The line that opens a table, after its declaration where the syntax
  // has one (not ended: the caller ends it, so a block can open its first
  // row with the line end), and the line that closes it, where the syntax
  // has one.
  void OpenTable(const TableForm& form, std::string_view name);
  void CloseTable();

 private:
  ListingText& listing_;
  const ListingSyntax& syntax_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_FRAME_LINES_H_
