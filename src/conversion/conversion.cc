#include "conversion/conversion.h"

#include <sys/mman.h>

#include <cassert>
#include <new>
#include <utility>

#include "listing/listing_writer.h"

namespace cmf2inc {

void* Conversion::operator new(size_t size, const std::nothrow_t&) noexcept {
  void* const mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

void Conversion::operator delete(void* conversion, size_t size) noexcept {
  if (conversion != nullptr) munmap(conversion, size);
}

std::unique_ptr<Conversion> Conversion::Create() {
  return std::unique_ptr<Conversion>(new (std::nothrow) Conversion);
}

void Conversion::KeepSongNotes(bool keep) {
  keep_song_notes_ = keep;
  if (keep && song_notes_ == nullptr) {
    song_notes_ = std::make_unique<SongNoteLog>();
  }
}

void Conversion::Translate(InputSource& source, InputStream& input,
                           const TranslationOptions& options,
                           ConversionResult& result) {
  score_.Clear();
  voices_.Reset(options.fit ? VoiceAllocator::Choice::kSpreadNotes
                            : VoiceAllocator::Choice::kFirstFree);
  SongNoteLog* const notes = keep_song_notes_ ? song_notes_.get() : nullptr;
  // A song that ends inside its header has no events to read again.
  if (!options.fit || result.ended_inside_header) {
    TranslateEvents(input, voices_, score_, result, notes, options);
    return;
  }
  // The window is shared: every pass reads through a new stream.
  InputStream pass(source, input_window_);
  pass.SeekTo(header_.music_block_offset);
  TranslateEvents(pass, voices_, score_, result, notes, options);
  if (!pass.read_status().ok()) {
    result.outcome = ConversionResult::kReadError;
    result.failure = pass.read_status();
  }
}

ConversionResult Conversion::Run(InputSource& source,
                                 std::string_view input_name,
                                 const ListingStyle& style, ByteSink& sink,
                                 const ConversionOptions& options) {
  ConversionResult result;
  figures_ = ListingFigures();
  fitted_ = options.fit;
  InputStream input(source, input_window_);

  ReadCmfHeader(input, header_);
  if (input.read_status().ok() && !header_.HasCmfSignature()) {
    result.outcome = ConversionResult::kNotASong;
    return result;
  }
  result.ended_inside_header = input.failed();
  result.fitted = options.fit;
  TranslationOptions translation{.fit = options.fit,
                                 .programs = &programs_,
                                 .instrument_count = header_.instrument_count};
  if (options.fit) {
    programs_ = NumberPrograms(input, header_.instrument_count);
    fitted_instruments_.clear();
    for (const uint8_t program : programs_.kept) {
      fitted_instruments_.push_back(header_.instruments[program]);
    }
  }
  if (input.read_status().ok()) {
    Translate(source, input, translation, result);
  }
  if (options.fit && result.outcome == ConversionResult::kScoreFull) {
    // Again, up to the step that did not fit.
    translation.end_at_step = result.fit.cut_step;
    const bool ended_inside_header = result.ended_inside_header;
    result = ConversionResult();
    result.ended_inside_header = ended_inside_header;
    result.fitted = true;
    Translate(source, input, translation, result);
    assert(result.outcome != ConversionResult::kScoreFull);
  }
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
  result.voice_block = VoiceBlocks(voices_.voice_program(), fitted_);
  result.notes_started = voices_.notes_started();
  result.left_out = voices_.left_out();
  if (options.fit) {
    result.fit.programs_used = programs_.programs_used;
    result.fit.programs_kept = static_cast<int>(programs_.kept.size());
    result.fit.ticks_per_second = header_.ticks_per_second;
  }
  return result;
}

std::span<const InstrumentRegisters> Conversion::listing_instruments() const {
  if (fitted_) return fitted_instruments_;
  return header_.instrument_records();
}

Status Conversion::PrintAgain(std::string_view input_name,
                              const ListingStyle& style, ByteSink& sink) {
  ListingFigures figures;
  return Print(input_name, style, sink, figures);
}

Status Conversion::Print(std::string_view input_name, const ListingStyle& style,
                         ByteSink& sink, ListingFigures& figures) {
  ListingText listing(listing_buffer_, sink);
  figures = WriteListing(
      {.input_name = input_name,
       .instruments = listing_instruments(),
       .score = score_.code(),
       .voice_block = VoiceBlocks(voices_.voice_program(), fitted_),
       .ticks_per_second = header_.ticks_per_second},
      style, listing);
  return listing.Flush();
}

}  // namespace cmf2inc
