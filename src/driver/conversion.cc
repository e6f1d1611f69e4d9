/*
 * Converts a CMF song to an assembler listing in two passes. The header and instrument lines go
 * into the listing buffer first, then the events are translated through the voice tables into the
 * score buffer, and only after that are the data blocks and the offsets table written from the
 * finished score. The score and voices are members reused by each run, so they are reset at its
 * start. A run that fails returns early, before the flush.
 */
#include "driver/conversion.h"

#include <new>

#include "cmf/cmf_header.h"
#include "common/printable_name.h"
#include "score/block_writer.h"
#include "score/data_line_writer.h"

namespace cmf2inc {
namespace {

constexpr std::string_view kRule = "; --------------------------------";
constexpr std::string_view kCreditLine = "; cmf2inc: CMF to assembler data";
static_assert(kCreditLine.size() == 32);

// Used only for its length, 73 characters with CR LF, as the size of one instrument's line.
constexpr std::string_view kInstrumentLine =
    "    DB 000h, 000h, 000h, 000h, 000h, 000h, 000h, 000h, 000h, 000h, 000h\r\n";
// Everything written before pass 1 ends stays in the buffer: the fixed
// lines, up to 255 instrument lines and a file name as long as a Linux
// command-line argument can be (128 KiB). Only a longer name, which no
// command line can pass, would make listing text reach the sink early.
constexpr size_t kLongestArgument = 128 * 1024;
// Comes to 200 + 255 * 73 + 131072 = 149887 bytes, within the 262144 of the listing buffer. Longer
// fixed text or a smaller buffer has to keep the assertion below true.
constexpr size_t kTextBeforeScore =
    200 + 255 * kInstrumentLine.size() + kLongestArgument;
static_assert(kTextBeforeScore <= Conversion::kListingBufferSize);

void WriteLine(Listing& listing, std::string_view text) {
  listing.Write(text);
  listing.EndLine();
}

void WriteListingHeader(Listing& listing, std::string_view input_name) {
  WriteLine(listing, kRule);
  listing.Write("; Converted CMF File: ");
  WriteLine(listing, PrintableName(input_name));
  WriteLine(listing, kCreditLine);
  listing.EndLine();
  WriteLine(listing, "; === Instruments");
}

// Writes one line per block, with the same label given twice: block 0 becomes "DW 1, OFFSET
// CMF_Data0, OFFSET CMF_Data0".
void WriteOffsetsTable(Listing& listing) {
  listing.EndLine();
  listing.EndLine();
  WriteLine(listing, "CMF_Offsets:");
  for (int block = 0; block < kBlockCount; ++block) {
    listing.Write("    DW 1, OFFSET CMF_Data");
    listing.WriteDecimal(block);
    listing.Write(", OFFSET CMF_Data");
    listing.WriteDecimal(block);
    listing.EndLine();
  }
}

// A complete score is the one kind that maps to kCompleted, which Run takes as leave to go on to
// the second pass.
ConversionResult::Outcome Stopped(PassOneResult::Kind kind) {
  switch (kind) {
    case PassOneResult::kUnhandledEvent:
      return ConversionResult::kUnhandledEvent;
    case PassOneResult::kScoreFull:
      return ConversionResult::kScoreFull;
    case PassOneResult::kTimeLimit:
      return ConversionResult::kTimeLimit;
    case PassOneResult::kScoreComplete:
      break;
  }
  return ConversionResult::kCompleted;
}

}  // namespace

std::unique_ptr<Conversion> Conversion::Create() {
  // The nothrow form gives a null pointer instead of an exception. Without parentheses after the
  // type, the large byte arrays are not zeroed, so nothing may read them before a run has filled
  // them.
  return std::unique_ptr<Conversion>(new (std::nothrow) Conversion);
}

ConversionResult Conversion::Run(InputSource& source,
                                 std::string_view input_name,
                                 ListingSink& sink) {
  ConversionResult result;
  // Both are cleared together, since the allocator works on this score buffer and would otherwise
  // carry on from the previous song.
  score_.Clear();
  voices_.Reset();
  InputStream input(source, input_window_);
  Listing listing(listing_buffer_, sink);

  WriteListingHeader(listing, input_name);
  WriteInstrumentSection(input, listing);
  listing.EndLine();
  WriteLine(listing, "; === Data");
  SeekMusicBlock(input);
  // Sampled before the events are read, so running out of input later, inside the music, does not
  // set this flag.
  result.ended_inside_header = input.failed();

  result.pass_one = TranslateEvents(input, voices_, score_);
  // Checked ahead of the pass's own result: after a failed read, whatever the translation
  // concluded rests on incomplete input.
  if (input.read_error() != 0) {
    result.outcome = ConversionResult::kReadError;
    result.error = input.read_error();
    return result;
  }
  result.outcome = Stopped(result.pass_one.kind);
  if (result.outcome != ConversionResult::kCompleted) return result;

  DataLineWriter lines;
  // Waits for the end of pass 1 because a block is chosen by the voices' final programs. One line
  // writer serves all the blocks in turn.
  for (int block = 0; block < kBlockCount; ++block) {
    WriteBlock(listing, lines, score_.code(), voices_.voice_program(), block);
  }
  WriteOffsetsTable(listing);
  // Text still in the buffer reaches the sink here, so the run counts as completed only if this
  // succeeds.
  if (const int error = listing.Flush(); error != 0) {
    result.outcome = ConversionResult::kWriteError;
    result.error = error;
    return result;
  }

  // Copied into the result, as the next run resets the tables. Runs that stopped earlier leave
  // these fields at zero.
  result.voice_program = voices_.voice_program();
  result.notes_started = voices_.notes_started();
  result.left_out = voices_.left_out();
  return result;
}

}  // namespace cmf2inc
