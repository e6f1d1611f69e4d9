#include "listing/listing_style.h"

#include "common/instrument.h"
#include "common/printable_name.h"
#include "listing/listing_layout.h"

namespace cmf2inc {
namespace {

// Every syntax fills the same layout: its data rows' prefixes keep the
// columns.
constexpr bool FitsTheLayout(const ListingSyntax& syntax) {
  return syntax.byte_row.size() == kRowPrefix;
}

constexpr TableForm kLabel = {.type = "", .dimensions = ""};

// C's frame. An offsets row is a struct, which C's own listing, its
// declarations and the C player define alike; the guard lets them meet in
// one unit.
constexpr std::string_view kCTypeLines[] = {
    "#ifndef CMF2INC_BLOCK_DEFINED",
    "#define CMF2INC_BLOCK_DEFINED",
    "/* A block's row of an offsets table: in use (1) or done from the",
    "   start (0), where it starts, and where a player that repeats the",
    "   song restarts it. */",
    "struct cmf2inc_block {",
    "  unsigned short in_use;",
    "  const unsigned char* start;",
    "  const unsigned char* restart;",
    "};",
    "#endif",
};
// The tables' C linkage in C++: their names are those a C unit uses.
constexpr std::string_view kCLinkageOpen[] = {
    "#ifdef __cplusplus",
    "extern \"C\" {",
    "#endif",
};
constexpr std::string_view kCLinkageClose[] = {
    "#ifdef __cplusplus",
    "}",
    "#endif",
};

}  // namespace

constexpr ListingSyntax kMasmSyntax = {
    .name = "masm",
    .comment = ";",
    .comment_end = "",
    .byte_row = "    DB ",
    .row_end = "",
    .record_row = "    DB ",
    .word_row = "    DW ",
    .record_end = "",
    .address_of = "OFFSET ",
    .constant_lead = "",
    .constant = " = ",
    .bare_row = "    DB           ",
    .no_records_row = "",
    .byte_table = kLabel,
    .record_table = kLabel,
    .offsets_table = kLabel,
    .declaration = "",
    .table_open = ":",
    .table_end = "",
    .places_are_macros = false,
    .type_lines = {},
    .linkage_open = {},
    .linkage_close = {},
    .items = &kSuffixHItems,
};

constexpr ListingSyntax kNasmSyntax = {
    .name = "nasm",
    .comment = ";",
    .comment_end = "",
    .byte_row = "    DB ",
    .row_end = "",
    .record_row = "    DB ",
    .word_row = "    DW ",
    .record_end = "",
    .address_of = "",
    .constant_lead = "",
    .constant = " equ ",
    .bare_row = "    ; DB",
    .no_records_row = "",
    .byte_table = kLabel,
    .record_table = kLabel,
    .offsets_table = kLabel,
    .declaration = "",
    .table_open = ":",
    .table_end = "",
    .places_are_macros = false,
    .type_lines = {},
    .linkage_open = {},
    .linkage_close = {},
    .items = &kSuffixHItems,
};

constexpr ListingSyntax kGasSyntax = {
    .name = "gas",
    .comment = "#",
    .comment_end = "",
    .byte_row = " .byte ",
    .row_end = "",
    .record_row = " .byte ",
    .word_row = " .word ",
    .record_end = "",
    .address_of = "",
    .constant_lead = "",
    .constant = " = ",
    .bare_row = " .byte           ",
    .no_records_row = "",
    .byte_table = kLabel,
    .record_table = kLabel,
    .offsets_table = kLabel,
    .declaration = "",
    .table_open = ":",
    .table_end = "",
    .places_are_macros = false,
    .type_lines = {},
    .linkage_open = {},
    .linkage_close = {},
    .items = &kPrefix0xItems,
};

constexpr ListingSyntax kCSyntax = {
    .name = "c",
    .comment = "/*",
    .comment_end = " */",
    .byte_row = "       ",
    .row_end = ",",
    .record_row = "    {",
    .word_row = "    {",
    .record_end = "}",
    .address_of = "",
    .constant_lead = "#define ",
    .constant = " ",
    .bare_row = "       /* no wait */",
    .no_records_row = "    {0} /* no instrument: C has no empty array */",
    .byte_table = {.type = "const unsigned char ", .dimensions = "[]"},
    .record_table = {.type = "const unsigned char ", .dimensions = "[][11]"},
    .offsets_table = {.type = "const struct cmf2inc_block ",
                      .dimensions = "[4]"},
    .declaration = "extern ",
    .table_open = " = {",
    .table_end = "};",
    .places_are_macros = true,
    .type_lines = kCTypeLines,
    .linkage_open = kCLinkageOpen,
    .linkage_close = kCLinkageClose,
    .items = &kPrefix0xItems,
};

static_assert(FitsTheLayout(kMasmSyntax) && FitsTheLayout(kNasmSyntax) &&
              FitsTheLayout(kGasSyntax) && FitsTheLayout(kCSyntax));
static_assert(kInstrumentRegisterCount == 11 && kBlockCount == 4,
              "C's table dimensions");

const ListingSyntax* SyntaxNamed(std::string_view name) {
  for (const ListingSyntax* syntax :
       {&kMasmSyntax, &kNasmSyntax, &kGasSyntax, &kCSyntax}) {
    if (syntax->name == name) return syntax;
  }
  return nullptr;
}

std::string NameInComment(std::string_view name, const ListingSyntax& syntax) {
  std::string shown = PrintableName(name);
  if (syntax.comment_end.empty()) return shown;
  for (size_t i = 0; i < shown.size(); ++i) {
    const bool beside_slash = (i > 0 && shown[i - 1] == '/') ||
                              (i + 1 < shown.size() && shown[i + 1] == '/');
    if (shown[i] == '*' && beside_slash) shown[i] = '?';
  }
  return shown;
}

std::string PositionLabel(const ListingSyntax& syntax, std::string_view name,
                          std::string_view table, size_t offset) {
  if (!syntax.places_are_macros) return std::string(name) + ":";
  return "#define " + std::string(name) + " (" + std::string(table) + " + " +
         std::to_string(offset) + ")";
}

bool IsSymbolPrefix(std::string_view prefix) {
  const auto letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  if (prefix.empty() || !letter(prefix[0])) return false;
  for (char c : prefix) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

SymbolNames::SymbolNames(std::string_view prefix)
    : instrument_count(std::string(prefix) + "NInstruments"),
      instruments(std::string(prefix) + "Instruments"),
      offsets(std::string(prefix) + "Offsets"),
      ticks_per_second(std::string(prefix) + "TicksPerSecond"),
      header_guard(std::string(prefix) + "LISTING_H"),
      rhythm(std::string(prefix) + "Rhythm"),
      loop_step(std::string(prefix) + "LoopStep"),
      voices(std::string(prefix) + "Voices") {
  for (int block = 0; block < kBlockCount; ++block) {
    data[block] = std::string(prefix) + "Data" + std::to_string(block);
    loop[block] = std::string(prefix) + "Loop" + std::to_string(block);
  }
}

}  // namespace cmf2inc
