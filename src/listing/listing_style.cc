#include "listing/listing_style.h"

#include "listing/listing_layout.h"

namespace cmf2inc {
namespace {

// Every syntax fills the same layout: its row prefixes keep the columns, and
// its comment character leaves the header's lines as long.
constexpr bool FitsTheLayout(const AssemblerSyntax& syntax) {
  return syntax.byte_row.size() == kRowPrefix &&
         syntax.word_row.size() == kRowPrefix &&
         syntax.comment.size() == kCommentWidth;
}

}  // namespace

constexpr AssemblerSyntax kMasmSyntax = {
    .name = "masm",
    .comment = ";",
    .byte_row = "    DB ",
    .word_row = "    DW ",
    .address_of = "OFFSET ",
    .constant = " = ",
    .bare_row = "    DB           ",
    .items = &kSuffixHItems,
};

constexpr AssemblerSyntax kNasmSyntax = {
    .name = "nasm",
    .comment = ";",
    .byte_row = "    DB ",
    .word_row = "    DW ",
    .address_of = "",
    .constant = " equ ",
    .bare_row = "    ; DB",
    .items = &kSuffixHItems,
};

constexpr AssemblerSyntax kGasSyntax = {
    .name = "gas",
    .comment = "#",
    .byte_row = " .byte ",
    .word_row = " .word ",
    .address_of = "",
    .constant = " = ",
    .bare_row = " .byte           ",
    .items = &kPrefix0xItems,
};

static_assert(FitsTheLayout(kMasmSyntax) && FitsTheLayout(kNasmSyntax) &&
              FitsTheLayout(kGasSyntax));

const AssemblerSyntax* SyntaxNamed(std::string_view name) {
  for (const AssemblerSyntax* syntax :
       {&kMasmSyntax, &kNasmSyntax, &kGasSyntax}) {
    if (syntax->name == name) return syntax;
  }
  return nullptr;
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
      ticks_per_second(std::string(prefix) + "TicksPerSecond") {
  for (int block = 0; block < kBlockCount; ++block) {
    data[block] = std::string(prefix) + "Data" + std::to_string(block);
  }
}

}  // namespace cmf2inc
