#include "conversion/conversion.h"

#include <sys/mman.h>

#include <array>
#include <cassert>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "cmf/cmf_header.h"
#include "cmf/event_translator.h"
#include "cmf/input_stream.h"
#include "cmf/program_numbers.h"
#include "cmf/song_notes.h"
#include "cmf/voice_allocator.h"
#include "common/byte_sink.h"
#include "listing/listing_style.h"
#include "listing/listing_text.h"
#include "listing/listing_writer.h"
#include "score/score_buffer.h"

namespace cmf2inc {

struct Conversion::State {
  // The buffers are mapped in at once, not page by page as the run first
  // touches them: a large listing writes all of the listing buffer and
  // much of the score, and a fault per page costs more than the mapping.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* state, size_t size) noexcept;

  Status Print(std::string_view input_name, const ListingStyle& style,
               ByteSink& sink, ListingFigures& figures);
  // Pass 1, from the start of the event stream; fitted, on a stream of its
  // own, so it can be run again.
  void Translate(InputSource& source, InputStream& input,
                 const TranslationOptions& options, ConversionResult& result);
  std::span<const InstrumentRegisters> listing_instruments() const;
  // Tells the note log how many steps after a cut it keeps, at the clock
  // the song is played at.
  void KeepNotesAfterACut();

  ScoreBuffer score;
  VoiceAllocator voices{score};
  CmfHeader header;
  ListingFigures figures;
  bool keep_song_notes = false;
  NotesAfterACut notes_after_a_cut;
  bool fitted = false;  // the last run's
  ProgramNumbers programs;
  std::vector<InstrumentRegisters> fitted_instruments;
  std::unique_ptr<SongNoteLog> song_notes;
  std::array<uint8_t, InputStream::kWindowSize> input_window;
  std::array<char, kListingBufferSize> listing_buffer;
};

void* Conversion::State::operator new(size_t size,
                                      const std::nothrow_t&) noexcept {
  void* const mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

void Conversion::State::operator delete(void* state, size_t size) noexcept {
  if (state != nullptr) munmap(state, size);
}

std::unique_ptr<Conversion> Conversion::Create() {
  std::unique_ptr<State> state(new (std::nothrow) State);
  if (state == nullptr) return nullptr;
  return std::unique_ptr<Conversion>(new (std::nothrow)
                                         Conversion(std::move(state)));
}

Conversion::Conversion(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

Conversion::~Conversion() = default;

void Conversion::KeepSongNotes(bool keep, const NotesAfterACut& after_a_cut) {
  state_->keep_song_notes = keep;
  state_->notes_after_a_cut = after_a_cut;
  if (keep && state_->song_notes == nullptr) {
    state_->song_notes = std::make_unique<SongNoteLog>();
  }
}

void Conversion::State::KeepNotesAfterACut() {
  if (notes_after_a_cut.milliseconds < 0) {
    song_notes->KeepAfterACut(std::numeric_limits<int32_t>::max());
    return;
  }
  const int64_t clock = notes_after_a_cut.ticks_per_second > 0
                            ? notes_after_a_cut.ticks_per_second
                            : header.ticks_per_second;
  const int64_t per_step = int64_t{1000} * kTicksPerStep;
  const int64_t steps =
      (notes_after_a_cut.milliseconds * clock + per_step - 1) / per_step;
  song_notes->KeepAfterACut(static_cast<int32_t>(steps));
}

void Conversion::State::Translate(InputSource& source, InputStream& input,
                                  const TranslationOptions& options,
                                  ConversionResult& result) {
  score.Clear();
  voices.Reset(options.fit ? VoiceAllocator::Choice::kSpreadNotes
                           : VoiceAllocator::Choice::kFirstFree);
  SongNoteLog* const notes = keep_song_notes ? song_notes.get() : nullptr;
  // A song that ends inside its header has no events to read again.
  if (!options.fit || result.ended_inside_header) {
    TranslateEvents(input, voices, score, result, notes, options);
    return;
  }
  // The window is shared: every pass reads through a new stream.
  InputStream pass(source, input_window);
  pass.SeekTo(header.music_block_offset);
  TranslateEvents(pass, voices, score, result, notes, options);
  if (!pass.read_status().ok()) {
    result.outcome = ConversionResult::kReadError;
    result.failure = pass.read_status();
  }
}

ConversionResult Conversion::Run(InputSource& source,
                                 std::string_view input_name,
                                 const ListingStyle& style, ByteSink& sink,
                                 const ConversionOptions& options) {
  State& s = *state_;
  ConversionResult result;
  s.figures = ListingFigures();
  s.fitted = options.fit;
  InputStream input(source, s.input_window);

  ReadCmfHeader(input, s.header);
  if (input.read_status().ok() && !s.header.HasCmfSignature()) {
    result.outcome = ConversionResult::kNotASong;
    return result;
  }
  result.ended_inside_header = input.failed();
  result.fitted = options.fit;
  if (s.keep_song_notes) s.KeepNotesAfterACut();
  TranslationOptions translation{.fit = options.fit,
                                 .programs = &s.programs,
                                 .instrument_count = s.header.instrument_count};
  if (options.fit) {
    s.programs = NumberPrograms(input, s.header.instrument_count);
    s.fitted_instruments.clear();
    for (const uint8_t program : s.programs.kept) {
      s.fitted_instruments.push_back(s.header.instruments[program]);
    }
  }
  if (input.read_status().ok()) {
    s.Translate(source, input, translation, result);
  }
  if (options.fit && result.outcome == ConversionResult::kScoreFull) {
    // Again, up to the step that did not fit.
    translation.end_at_step = result.fit.cut_step;
    const bool ended_inside_header = result.ended_inside_header;
    result = ConversionResult();
    result.ended_inside_header = ended_inside_header;
    result.fitted = true;
    s.Translate(source, input, translation, result);
    assert(result.outcome != ConversionResult::kScoreFull);
  }
  if (!input.read_status().ok()) {
    result.outcome = ConversionResult::kReadError;
    result.failure = input.read_status();
    return result;
  }
  if (result.outcome != ConversionResult::kCompleted) return result;

  if (Status printed = s.Print(input_name, style, sink, s.figures);
      !printed.ok()) {
    result.outcome = ConversionResult::kWriteError;
    result.failure = std::move(printed);
    return result;
  }

  result.voice_program = s.voices.voice_program();
  result.voice_block = VoiceBlocks(s.voices.voice_program(), s.fitted);
  result.notes_started = s.voices.notes_started();
  result.left_out = s.voices.left_out();
  if (options.fit) {
    result.fit.programs_used = s.programs.programs_used;
    result.fit.programs_kept = static_cast<int>(s.programs.kept.size());
    result.fit.ticks_per_second = s.header.ticks_per_second;
  }
  return result;
}

const CmfHeader& Conversion::header() const { return state_->header; }

std::span<const InstrumentRegisters> Conversion::listing_instruments() const {
  return state_->listing_instruments();
}

std::span<const InstrumentRegisters> Conversion::State::listing_instruments()
    const {
  if (fitted) return fitted_instruments;
  return header.instrument_records();
}

const ListingFigures& Conversion::figures() const { return state_->figures; }

const SongNoteLog& Conversion::song_notes() const {
  assert(state_->keep_song_notes && state_->song_notes != nullptr);
  return *state_->song_notes;
}

std::span<const uint8_t> Conversion::score() const {
  return state_->score.code();
}

Status Conversion::PrintAgain(std::string_view input_name,
                              const ListingStyle& style, ByteSink& sink) {
  ListingFigures figures;
  return state_->Print(input_name, style, sink, figures);
}

Status Conversion::State::Print(std::string_view input_name,
                                const ListingStyle& style, ByteSink& sink,
                                ListingFigures& figures) {
  ListingText listing(listing_buffer, sink);
  figures =
      WriteListing({.input_name = input_name,
                    .instruments = listing_instruments(),
                    .score = score.code(),
                    .voice_block = VoiceBlocks(voices.voice_program(), fitted),
                    .ticks_per_second = header.ticks_per_second},
                   style, listing);
  return listing.Flush();
}

}  // namespace cmf2inc
