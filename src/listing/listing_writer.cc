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
      Items(registers);
      listing_.Write(syntax_.record_end);
      listing_.Write(syntax_.row_end);
      listing_.EndLine();
    }
    if (instruments.empty() && !syntax_.no_records_row.empty()) {
      lines_.Line(syntax_.no_records_row);
    }
    lines_.CloseTable();
  }

  // A --rhythm listing's table of the drums: their records, one row each
  // as the instruments' rows hold them, then a row of their notes. In C it
  // is one array of bytes, laid out as the assemblers lay it out.
  void Rhythm(const RhythmTable& rhythm) {
    listing_.EndLine();
    lines_.OpenTable(syntax_.byte_table, symbols_.rhythm);
    listing_.EndLine();
    for (const InstrumentRegisters& registers : rhythm.records) {
      ByteRow(registers);
    }
    ByteRow(rhythm.notes);
    lines_.CloseTable();
  }

  void DataHeading() {
    listing_.EndLine();
    lines_.Comment(kDataHeading);
  }

  void Blocks(const ListingContent& content, ListingFigures& figures) {
    BlockExtensions extensions;
    extensions.drum_column = content.rhythm.has_value();
    if (content.loop_step) {
      extensions.loop_step = *content.loop_step;
      extensions.loop_labels = &symbols_.loop;
    }
    figures.blocks =
        WriteBlocks(listing_, syntax_, symbols_.data, content.score,
                    content.voice_block, releases_, extensions);
  }

  // One row a block: in use, played from its start, and restarted there
  // too, or with a loop point at its loop label.
  void OffsetsTable(bool loop) {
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
      listing_.Write(loop ? symbols_.loop[block] : symbols_.data[block]);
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
  // Byte items joined by kInstrumentByteSeparator.
  void Items(std::span<const uint8_t> bytes) {
    for (size_t b = 0; b < bytes.size(); ++b) {
      if (b > 0) listing_.Write(kInstrumentByteSeparator);
      listing_.Write((*syntax_.items)[bytes[b]]);
    }
  }
  // A row of a table of bytes, ended.
  void ByteRow(std::span<const uint8_t> bytes) {
    listing_.Write(syntax_.byte_row);
    Items(bytes);
    listing_.Write(syntax_.row_end);
    listing_.EndLine();
  }

  ListingText& listing_;
  FrameLines lines_;
  const ListingSyntax& syntax_;
  const SymbolNames& symbols_;
  const bool releases_;
};

}  // namespace

size_t ListingFigures::BlockStart(int block) const {
  size_t start = instrument_bytes + rhythm_bytes;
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
  if (content.loop_step) {
    constants.push_back({style.symbols.loop_step, *content.loop_step});
  }
  if (content.voices)
    constants.push_back({style.symbols.voices, *content.voices});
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
  if (content.rhythm) {
    frame.Rhythm(*content.rhythm);
    figures.rhythm_bytes = kRhythmTableBytes;
  }
  frame.DataHeading();
  frame.Blocks(content, figures);
  frame.OffsetsTable(content.loop_step.has_value());
  return figures;
}

}  // namespace cmf2inc
