#include "listing/declarations_writer.h"

#include <cassert>

#include "listing/frame_lines.h"

namespace cmf2inc {

void WriteDeclarations(const ListingContent& content, const ListingStyle& style,
                       ListingText& text) {
  const ListingSyntax& syntax = *style.syntax;
  const SymbolNames& symbols = style.symbols;
  assert(!syntax.declaration.empty());
  FrameLines lines(text, syntax);
  lines.Header(content.input_name);
  text.EndLine();
  lines.Line("#ifndef " + symbols.header_guard);
  lines.Line("#define " + symbols.header_guard);
  text.EndLine();
  lines.Lines(syntax.type_lines);
  text.EndLine();
  for (const ListingConstant& constant : ListingConstants(content, style)) {
    lines.Constant(constant.name, constant.value);
  }
  text.EndLine();
  lines.Lines(syntax.linkage_open);
  lines.Declaration(syntax.record_table, symbols.instruments);
  if (content.rhythm) lines.Declaration(syntax.byte_table, symbols.rhythm);
  for (const std::string& block : symbols.data) {
    lines.Declaration(syntax.byte_table, block);
  }
  lines.Declaration(syntax.offsets_table, symbols.offsets);
  lines.Lines(syntax.linkage_close);
  text.EndLine();
  lines.Line("#endif");
}

}  // namespace cmf2inc
