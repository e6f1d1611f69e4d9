#ifndef CMF2INC_LISTING_LISTING_STYLE_H_
#define CMF2INC_LISTING_LISTING_STYLE_H_

#include <array>
#include <string>
#include <string_view>

#include "listing/byte_items.h"
#include "score/score_code.h"

namespace cmf2inc {

// Every piece of assembler syntax the listing uses. The row prefixes are as
// long in every syntax, and byte items too, so the data rows keep the
// columns of listing_layout.h whatever the assembler.
struct AssemblerSyntax {
  std::string_view name;
  std::string_view comment;     // begins a comment line: ";"
  std::string_view byte_row;    // "    DB "
  std::string_view word_row;    // "    DW "
  std::string_view address_of;  // before a label used as a word: "OFFSET "
  std::string_view constant;    // between a constant's name and value: " = "
  // A data row that holds no bytes: the row prefix and the blank wait field.
  std::string_view bare_row;
  const ByteItems* items;
};

// MASM and compatible assemblers (TASM, JWasm, UASM, WASM): the default.
extern const AssemblerSyntax kMasmSyntax;
// NASM (and YASM): `NAME equ N`, labels as plain words, and the row that
// holds no bytes as a comment, since NASM warns about a DB without operands.
extern const AssemblerSyntax kNasmSyntax;
// GNU as: `#` comments (`;` separates statements there), .byte and .word,
// 0xBC byte items.
extern const AssemblerSyntax kGasSyntax;

// The syntax called `name` ("masm", "nasm", "gas"), or nullptr.
const AssemblerSyntax* SyntaxNamed(std::string_view name);

// Whether `prefix` makes valid symbols in every syntax:
// [A-Za-z_][A-Za-z0-9_]*.
bool IsSymbolPrefix(std::string_view prefix);

// The longest prefix: with the longest of the words after it,
// TicksPerSecond, every symbol stays within the 247 characters of a MASM
// identifier, the shortest limit of the three assemblers (NASM's is 4,095).
inline constexpr size_t kLongestSymbolPrefix = 233;

// The listing's six symbols.
struct SymbolNames {
  explicit SymbolNames(std::string_view prefix = "CMF_");

  std::string instrument_count;               // CMF_NInstruments
  std::string instruments;                    // CMF_Instruments
  std::array<std::string, kBlockCount> data;  // CMF_Data0 to CMF_Data3
  std::string offsets;                        // CMF_Offsets
  std::string ticks_per_second;  // CMF_TicksPerSecond, with the clock only
};

// What may vary between listings of one song.
struct ListingStyle {
  const AssemblerSyntax* syntax = &kMasmSyntax;
  SymbolNames symbols;
  // Also define PREFIXTicksPerSecond, the song's clock, after the
  // instrument count.
  bool clock_symbol = false;
  // Keep the releases of notes in the blocks (VoiceRelease codes), so that
  // a note ends where the song ends it, not at its voice's next event.
  bool releases = false;
};

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_LISTING_STYLE_H_
