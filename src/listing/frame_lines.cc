#include "listing/frame_lines.h"

#include "listing/listing_layout.h"

namespace cmf2inc {

void FrameLines::Header(std::string_view input_name) {
  Comment(kRuleText);
  Comment(kNameLead, NameInComment(input_name, syntax_));
  Comment(kCreditLead, kCreditText);
}

void FrameLines::Comment(std::string_view lead, std::string_view text) {
  listing_.Write(syntax_.comment);
  listing_.Write(lead);
  listing_.Write(text);
  Line(syntax_.comment_end);
}

void FrameLines::Line(std::string_view text) {
  listing_.Write(text);
  listing_.EndLine();
}

void FrameLines::Lines(std::span<const std::string_view> lines) {
  for (const std::string_view line : lines) Line(line);
}

void FrameLines::Constant(std::string_view name, int64_t value) {
  listing_.Write(syntax_.constant_lead);
  listing_.Write(name);
  listing_.Write(syntax_.constant);
  listing_.WriteDecimal(value);
  listing_.EndLine();
}

void FrameLines::Declaration(const TableForm& form, std::string_view name) {
  listing_.Write(syntax_.declaration);
  listing_.Write(form.type);
  listing_.Write(name);
  listing_.Write(form.dimensions);
  Line(";");
}

void FrameLines::OpenTable(const TableForm& form, std::string_view name) {
  if (!syntax_.declaration.empty()) Declaration(form, name);
  listing_.Write(form.type);
  listing_.Write(name);
  listing_.Write(form.dimensions);
  listing_.Write(syntax_.table_open);
}

void FrameLines::CloseTable() {
  if (!syntax_.table_end.empty()) Line(syntax_.table_end);
}

}  // namespace cmf2inc
