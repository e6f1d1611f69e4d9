#include "listing/listing_writer.h"

#include "common/printable_name.h"
#include "listing/block_writer.h"

namespace cmf2inc {
namespace {

constexpr std::string_view kRule = " --------------------------------";
static_assert(kCreditText.size() + 2 == 32);

class FramePrinter {
 public:
  FramePrinter(ListingText& listing, const ListingStyle& style)
      : listing_(listing), syntax_(*style.syntax), symbols_(style.symbols) {}

  void Header(std::string_view input_name) {
    Comment(kRule);
    listing_.Write(syntax_.comment);
    listing_.Write(" Converted CMF File: ");
    Line(PrintableName(input_name));
    listing_.Write(syntax_.comment);
    listing_.Write(" ");
    Line(kCreditText);
    listing_.EndLine();
    Comment(" === Instruments");
  }

  void Instruments(std::span<const InstrumentRegisters> instruments) {
    listing_.EndLine();
    listing_.Write(symbols_.instrument_count);
    listing_.Write(syntax_.constant);
    listing_.WriteDecimal(static_cast<int64_t>(instruments.size()));
    listing_.EndLine();
    listing_.EndLine();
    Label(symbols_.instruments);
    listing_.EndLine();
    for (const InstrumentRegisters& registers : instruments) {
      listing_.Write(syntax_.byte_row);
      for (size_t b = 0; b < registers.size(); ++b) {
        if (b > 0) listing_.Write(", ");
        listing_.Write((*syntax_.items)[registers[b]]);
      }
      listing_.EndLine();
    }
  }

  void DataHeading() {
    listing_.EndLine();
    Comment(" === Data");
  }

  void Blocks(std::span<const uint8_t> score,
              const std::array<uint8_t, kVoiceCount>& voice_program) {
    for (int block = 0; block < kBlockCount; ++block) {
      WriteBlock(listing_, syntax_, symbols_.data[block], score,
                 voice_program, block);
    }
  }

  // The same four lines for every song: each block is played from its start.
  void OffsetsTable() {
    listing_.EndLine();
    listing_.EndLine();
    Label(symbols_.offsets);
    listing_.EndLine();
    for (int block = 0; block < kBlockCount; ++block) {
      listing_.Write(syntax_.word_row);
      listing_.Write("1, ");
      listing_.Write(syntax_.address_of);
      listing_.Write(symbols_.data[block]);
      listing_.Write(", ");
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
    listing_.Write(":");
  }

  ListingText& listing_;
  const AssemblerSyntax& syntax_;
  const SymbolNames& symbols_;
};

}  // namespace

void WriteListing(const ListingContent& content, const ListingStyle& style,
                  ListingText& listing) {
  FramePrinter frame(listing, style);
  frame.Header(content.input_name);
  frame.Instruments(content.instruments);
  frame.DataHeading();
  frame.Blocks(content.score, content.voice_program);
  frame.OffsetsTable();
}

}  // namespace cmf2inc
