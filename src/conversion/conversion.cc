#include "conversion/conversion.h"

#include <new>
#include <utility>

#include "cmf/event_translator.h"
#include "listing/listing_writer.h"

namespace cmf2inc {

std::unique_ptr<Conversion> Conversion::Create() {
  return std::unique_ptr<Conversion>(new (std::nothrow) Conversion);
}

ConversionResult Conversion::Run(InputSource& source,
                                 std::string_view input_name,
                                 const ListingStyle& style,
                                 ByteSink& sink) {
  ConversionResult result;
  score_.Clear();
  voices_.Reset();
  figures_ = ListingFigures();
  InputStream input(source, input_window_);

  ReadCmfHeader(input, header_);
  if (input.read_status().ok() && !header_.HasCmfSignature()) {
    result.outcome = ConversionResult::kNotASong;
    return result;
  }
  result.ended_inside_header = input.failed();
  TranslateEvents(input, voices_, score_, result,
                  keep_song_notes_ ? &song_notes_ : nullptr);
  if (!input.read_status().ok()) {
    result.outcome = ConversionResult::kReadError;
    result.failure = input.read_status();
    return result;
  }
  if (result.outcome != ConversionResult::kCompleted) return result;

  if (Status printed = Print(input_name, style, sink, figures_);
      !printed.ok()) {
    result.outcome = ConversionResult::kWriteError;
    result.failure = std::move(printed);
    return result;
  }

  result.voice_program = voices_.voice_program();
  result.notes_started = voices_.notes_started();
  result.left_out = voices_.left_out();
  return result;
}

Status Conversion::PrintAgain(std::string_view input_name,
                           const ListingStyle& style, ByteSink& sink) {
  ListingFigures figures;
  return Print(input_name, style, sink, figures);
}

Status Conversion::Print(std::string_view input_name, const ListingStyle& style,
                      ByteSink& sink, ListingFigures& figures) {
  ListingText listing(listing_buffer_, sink);
  figures = WriteListing({.input_name = input_name,
                          .instruments = header_.instrument_records(),
                          .score = score_.code(),
                          .voice_program = voices_.voice_program(),
                          .ticks_per_second = header_.ticks_per_second},
                         style, listing);
  return listing.Flush();
}

}  // namespace cmf2inc
