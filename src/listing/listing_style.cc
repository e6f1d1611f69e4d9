#include "listing/listing_style.h"

namespace cmf2inc {

const AssemblerSyntax kMasmSyntax = {
    .name = "masm",
    .comment = ";",
    .byte_row = "    DB ",
    .word_row = "    DW ",
    .address_of = "OFFSET ",
    .constant = " = ",
    .bare_row = "    DB           ",
    .items = &kSuffixHItems,
};

SymbolNames::SymbolNames(std::string_view prefix)
    : instrument_count(std::string(prefix) + "NInstruments"),
      instruments(std::string(prefix) + "Instruments"),
      offsets(std::string(prefix) + "Offsets") {
  for (int block = 0; block < kBlockCount; ++block) {
    data[block] = std::string(prefix) + "Data" + std::to_string(block);
  }
}

}  // namespace cmf2inc
