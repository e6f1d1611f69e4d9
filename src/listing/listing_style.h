#ifndef CMF2INC_LISTING_LISTING_STYLE_H_
#define CMF2INC_LISTING_LISTING_STYLE_H_

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "listing/byte_items.h"
#include "score/score_code.h"

namespace cmf2inc {

// How a table opens in a listing: an assembler's label is the name alone
// (then the syntax's table_open, ":"); a C definition puts the element
// type before the name and the array's dimensions after it.
struct TableForm {
  std::string_view type;        // "const unsigned char "
  std::string_view dimensions;  // "[]"
};

// Every piece of syntax the listing uses, in an assembler or in C. The data
// rows' prefixes are as long in every syntax, and byte items too, so the
// data rows keep the columns of listing_layout.h whatever the language.
struct ListingSyntax {
  std::string_view name;
  std::string_view comment;      // begins a comment line: ";", "/*"
  std::string_view comment_end;  // ends it: "" in assembler, " */" in C
  std::string_view byte_row;     // a data row's prefix: "    DB "
  // After every row of a table, the end rows included: "," in C, where the
  // rows are an initializer's lines; nothing in assembler.
  std::string_view row_end;
  std::string_view record_row;     // an instrument row's prefix: "    DB "
  std::string_view word_row;       // an offsets row's prefix: "    DW "
  std::string_view record_end;     // after an instrument or offsets row's items
  std::string_view address_of;     // before a label used as a word: "OFFSET "
  std::string_view constant_lead;  // before a constant's name: "#define "
  std::string_view constant;       // between a constant's name and value: " = "
  // A data row that holds no bytes: the row prefix and the blank wait field.
  std::string_view bare_row;
  // The instrument table's one line when there is no instrument: none in
  // assembler, where a label may have no bytes; C has no empty arrays.
  std::string_view no_records_row;
  TableForm byte_table;     // the data blocks
  TableForm record_table;   // the instruments: rows of eleven bytes
  TableForm offsets_table;  // one row of three words a block
  // Where not empty, a table's definition follows its declaration, this
  // and the table's type, name and dimensions: "extern " in C, where the
  // declaration gives a const array external linkage in C++ too.
  std::string_view declaration;
  std::string_view table_open;  // after the table's name: ":", " = {"
  std::string_view table_end;   // a line after its rows: "};" in C
  // A place inside a table (a loop point): an assembler's label, or in C,
  // which has no labels inside an initializer, a macro of the table's
  // address and the bytes before the place (PositionLabel).
  bool places_are_macros = false;
  // C's frame, empty in assembler: the type of an offsets row, which the
  // listing and its declarations define, and the lines around the
  // definitions that give them C linkage in C++.
  std::span<const std::string_view> type_lines;
  std::span<const std::string_view> linkage_open;
  std::span<const std::string_view> linkage_close;
  const ByteItems* items;
};

// MASM and compatible assemblers (TASM, JWasm, UASM, WASM): the default.
extern const ListingSyntax kMasmSyntax;
// NASM (and YASM): `NAME equ N`, labels as plain words, and the row that
// holds no bytes as a comment, since NASM warns about a DB without operands.
extern const ListingSyntax kNasmSyntax;
// GNU as: `#` comments (`;` separates statements there), .byte and .word,
// 0xBC byte items.
extern const ListingSyntax kGasSyntax;
// C (C89 and later, and C++): each table an array of const unsigned char,
// each row a line of its initializer, the constants macros, the offsets
// table an array of struct cmf2inc_block whose positions are pointers.
extern const ListingSyntax kCSyntax;

// The syntax called `name` ("masm", "nasm", "gas", "c"), or nullptr.
const ListingSyntax* SyntaxNamed(std::string_view name);

// The input's name as line 2 of a listing in `syntax` quotes it: made
// printable, and in C, where the comment ends at "*/" and "/*" inside it
// is warned about, with each "*" beside a "/" shown as "?".
std::string NameInComment(std::string_view name, const ListingSyntax& syntax);

// The line that names the place `offset` bytes into the table `table`:
// "NAME:" in assembler, "#define NAME (TABLE + OFFSET)" in C.
std::string PositionLabel(const ListingSyntax& syntax, std::string_view name,
                          std::string_view table, size_t offset);

// Whether `prefix` makes valid symbols in every syntax:
// [A-Za-z_][A-Za-z0-9_]*.
bool IsSymbolPrefix(std::string_view prefix);

// The longest prefix: with the longest of the words after it,
// TicksPerSecond, every symbol stays within the 247 characters of a MASM
// identifier, the shortest limit of the three assemblers (NASM's is 4,095).
inline constexpr size_t kLongestSymbolPrefix = 233;

// The listing's symbols.
struct SymbolNames {
  explicit SymbolNames(std::string_view prefix = "CMF_");

  std::string instrument_count;               // CMF_NInstruments
  std::string instruments;                    // CMF_Instruments
  std::array<std::string, kBlockCount> data;  // CMF_Data0 to CMF_Data3
  std::string offsets;                        // CMF_Offsets
  std::string ticks_per_second;  // CMF_TicksPerSecond, with the clock only
  std::string header_guard;      // CMF_LISTING_H, in a C listing's header
  // The extensions' (docs/writing-a-player.md), each only with its option:
  std::string rhythm;                         // CMF_Rhythm, --rhythm's table
  std::string loop_step;                      // CMF_LoopStep, a loop point's
  std::array<std::string, kBlockCount> loop;  // CMF_Loop0 to CMF_Loop3
  std::string voices;                         // CMF_Voices, --voices'
};

// What may vary between listings of one song.
struct ListingStyle {
  const ListingSyntax* syntax = &kMasmSyntax;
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
