#include "listing/listing_writer.h"

#include "listing/block_writer.h"
#include "listing/frame_lines.h"
#include "listing/listing_layout.h"

namespace cmf2inc {
namespace {

class FramePrinter {
 public:
  FramePrinter(ListingText& listing, const ListingStyle& style)
      : listing_(listing),
        lines_(listing, *style.syntax),
        syntax_(*style.syntax),
        symbols_(style.symbols),
        releases_(style.releases) {}

  void Header(std::string_view input_name) {
    lines_.Header(input_name);
    listing_.EndLine();
    if (!syntax_.type_lines.empty()) {
      lines_.Lines(syntax_.type_lines);
      listing_.EndLine();
      lines_.Lines(syntax_.linkage_open);
      listing_.EndLine();
    }
    lines_.Comment(kInstrumentsHeading);
  }

  void Instruments(std::span<const InstrumentRegisters> instruments,
                   std::span<const ListingConstant> constants) {
    listing_.EndLine();
    for (const ListingConstant& constant : constants) {
      lines_.Constant(constant.name, constant.value);
    }
    listing_.EndLine();
    lines_.OpenTable(syntax_.record_table, symbols_.instruments);
    listing_.EndLine();
    for (const InstrumentRegisters& registers : instruments) {
      listing_.Write(syntax_.record_row);
      for (size_t b = 0; b < registers.size(); ++b) {
        if (b > 0) listing_.Write(kInstrumentByteSeparator);
        listing_.Write((*syntax_.items)[registers[b]]);
      }
      listing_.Write(syntax_.record_end);
      listing_.Write(syntax_.row_end);
      listing_.EndLine();
    }
    if (instruments.empty() && !syntax_.no_records_row.empty()) {
      lines_.Line(syntax_.no_records_row);
    }
    lines_.CloseTable();
  }

  void DataHeading() {
    listing_.EndLine();
    lines_.Comment(kDataHeading);
  }

  void Blocks(std::span<const uint8_t> score,
              const std::array<uint8_t, kVoiceCount>& voice_block,
              ListingFigures& figures) {
    figures.blocks = WriteBlocks(listing_, syntax_, symbols_.data, score,
                                 voice_block, releases_);
  }

  // The same four rows for every song: each block is played from its start.
  void OffsetsTable() {
    listing_.EndLine();
    listing_.EndLine();
    lines_.OpenTable(syntax_.offsets_table, symbols_.offsets);
    listing_.EndLine();
    for (int block = 0; block < kBlockCount; ++block) {
      listing_.Write(syntax_.word_row);
      listing_.Write(kBlockInUse);
      listing_.Write(syntax_.address_of);
      listing_.Write(symbols_.data[block]);
      listing_.Write(kOffsetsSeparator);
      listing_.Write(syntax_.address_of);
      listing_.Write(symbols_.data[block]);
      listing_.Write(syntax_.record_end);
      listing_.Write(syntax_.row_end);
      listing_.EndLine();
    }
    lines_.CloseTable();
    if (!syntax_.linkage_close.empty()) {
      listing_.EndLine();
      lines_.Lines(syntax_.linkage_close);
    }
  }

 private:
  ListingText& listing_;
  FrameLines lines_;
  const ListingSyntax& syntax_;
  const SymbolNames& symbols_;
  const bool releases_;
};

}  // namespace

size_t ListingFigures::BlockStart(int block) const {
  size_t start = instrument_bytes;
  for (int b = 0; b < block; ++b) start += blocks[b].bytes;
  return start;
}

size_t ListingFigures::OffsetsTableStart() const {
  return BlockStart(kBlockCount);
}

std::vector<ListingConstant> ListingConstants(const ListingContent& content,
                                              const ListingStyle& style) {
  std::vector<ListingConstant> constants = {
      {style.symbols.instrument_count,
       static_cast<int64_t>(content.instruments.size())}};
  if (style.clock_symbol) {
    constants.push_back(
        {style.symbols.ticks_per_second, content.ticks_per_second});
  }
  return constants;
}

ListingFigures WriteListing(const ListingContent& content,
                            const ListingStyle& style, ListingText& listing) {
  ListingFigures figures;
  figures.instrument_bytes =
      content.instruments.size() * kInstrumentRegisterCount;
  FramePrinter frame(listing, style);
  frame.Header(content.input_name);
  frame.Instruments(content.instruments, ListingConstants(content, style));
  frame.DataHeading();
  frame.Blocks(content.score, content.voice_block, figures);
  frame.OffsetsTable();
  return figures;
}

}  // namespace cmf2inc
