#include "listing/listing_writer.h"

#include <optional>

#include "common/printable_name.h"
#include "listing/block_writer.h"
#include "listing/listing_layout.h"

namespace cmf2inc {
namespace {

class FramePrinter {
 public:
  FramePrinter(ListingText& listing, const ListingStyle& style)
      : listing_(listing),
        syntax_(*style.syntax),
        symbols_(style.symbols),
        releases_(style.releases) {}

  void Header(std::string_view input_name) {
    Comment(kRuleText);
    listing_.Write(syntax_.comment);
    listing_.Write(kNameLead);
    Line(PrintableName(input_name));
    listing_.Write(syntax_.comment);
    listing_.Write(kCreditLead);
    Line(kCreditText);
    listing_.EndLine();
    Comment(kInstrumentsHeading);
  }

  void Instruments(std::span<const InstrumentRegisters> instruments,
                   std::optional<uint16_t> ticks_per_second) {
    listing_.EndLine();
    Constant(symbols_.instrument_count,
             static_cast<int64_t>(instruments.size()));
    if (ticks_per_second) {
      Constant(symbols_.ticks_per_second, *ticks_per_second);
    }
    listing_.EndLine();
    Label(symbols_.instruments);
    listing_.EndLine();
    for (const InstrumentRegisters& registers : instruments) {
      listing_.Write(syntax_.byte_row);
      for (size_t b = 0; b < registers.size(); ++b) {
        if (b > 0) listing_.Write(kInstrumentByteSeparator);
        listing_.Write((*syntax_.items)[registers[b]]);
      }
      listing_.EndLine();
    }
  }

  void DataHeading() {
    listing_.EndLine();
    Comment(kDataHeading);
  }

  void Blocks(std::span<const uint8_t> score,
              const std::array<uint8_t, kVoiceCount>& voice_block,
              ListingFigures& figures) {
    figures.blocks = WriteBlocks(listing_, syntax_, symbols_.data, score,
                                 voice_block, releases_);
  }

  // The same four lines for every song: each block is played from its start.
  void OffsetsTable() {
    listing_.EndLine();
    listing_.EndLine();
    Label(symbols_.offsets);
    listing_.EndLine();
    for (int block = 0; block < kBlockCount; ++block) {
      listing_.Write(syntax_.word_row);
      listing_.Write(kBlockInUse);
      listing_.Write(syntax_.address_of);
      listing_.Write(symbols_.data[block]);
      listing_.Write(kOffsetsSeparator);
      listing_.Write(syntax_.address_of);
      listing_.Write(symbols_.data[block]);
      listing_.EndLine();
    }
  }

 private:
  void Line(std::string_view text) {
    listing_.Write(text);
    listing_.EndLine();
  }
  void Comment(std::string_view text) {
    listing_.Write(syntax_.comment);
    Line(text);
  }
  void Label(std::string_view name) {
    listing_.Write(name);
    listing_.Write(kLabelEnd);
  }
  void Constant(std::string_view name, int64_t value) {
    listing_.Write(name);
    listing_.Write(syntax_.constant);
    listing_.WriteDecimal(value);
    listing_.EndLine();
  }

  ListingText& listing_;
  const AssemblerSyntax& syntax_;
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

ListingFigures WriteListing(const ListingContent& content,
                            const ListingStyle& style, ListingText& listing) {
  ListingFigures figures;
  figures.instrument_bytes =
      content.instruments.size() * kInstrumentRegisterCount;
  FramePrinter frame(listing, style);
  frame.Header(content.input_name);
  frame.Instruments(content.instruments,
                    style.clock_symbol
                        ? std::optional<uint16_t>(content.ticks_per_second)
                        : std::nullopt);
  frame.DataHeading();
  frame.Blocks(content.score, content.voice_block, figures);
  frame.OffsetsTable();
  return figures;
}

}  // namespace cmf2inc
