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
#include "cmf/song_drums.h"
#include "cmf/song_notes.h"
#include "cmf/voice_allocator.h"
#include "common/byte_sink.h"
#include "listing/listing_style.h"
#include "listing/listing_text.h"
#include "listing/listing_writer.h"
#include "score/score_buffer.h"

namespace cmf2inc {
namespace {

// Whether a fitted run left out drums of rhythm mode.
bool LeavesOutDrums(const ConversionResult& result) {
  for (const NotesByFate& left_out : result.left_out) {
    if (left_out[NoteFate::kLeftOutDrum] > 0) return true;
  }
  return false;
}

// The drum notes that --rhythm hits: those of drums that have a record.
int64_t DrumsWithRecords(const SongDrums& drums, const CmfHeader& header) {
  int64_t hit = 0;
  for (const DrumChannelUse& use : drums.channels) {
    if (use.first_program >= 0 && use.first_program < header.instrument_count) {
      hit += use.notes;
    }
  }
  return hit;
}

}  // namespace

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
  // The drums of rhythm mode, read on a stream of their own.
  void ReadDrums(InputSource& source);
  // --rhythm: the drums' table of the song's drums.
  RhythmTable DrumTable() const;
  std::span<const InstrumentRegisters> listing_instruments() const;
  ListingContent Content(std::string_view input_name) const;
  // Tells the note log how many steps after a cut it keeps, at the clock
  // the song is played at.
  void KeepNotesAfterACut();

  ScoreBuffer score;
  VoiceAllocator voices{score};
  uint16_t voice_mask = VoiceAllocator::kAllVoices;  // the notes may take
  CmfHeader header;
  ListingFigures figures;
  bool keep_song_notes = false;
  NotesAfterACut notes_after_a_cut;
  bool fitted = false;  // the last run's
  // The last run's extensions of the listing.
  std::optional<RhythmTable> rhythm;
  std::optional<int32_t> loop_step;
  std::optional<uint16_t> listed_voices;
  SongDrums drums;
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
                           : VoiceAllocator::Choice::kFirstFree,
               voice_mask);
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

void Conversion::State::ReadDrums(InputSource& source) {
  InputStream pass(source, input_window);
  pass.SeekTo(header.music_block_offset);
  drums = ReadSongDrums(pass);
}

RhythmTable Conversion::State::DrumTable() const {
  RhythmTable table;
  for (int d = 0; d < kDrumCount; ++d) {
    const DrumChannelUse& use = drums.channels[d];
    if (use.first_program >= 0 && use.first_program < header.instrument_count) {
      table.records[d] = header.instruments[use.first_program];
    }
    table.notes[d] = use.MostUsedNote();
  }
  return table;
}

ConversionResult Conversion::Run(InputSource& source,
                                 std::string_view input_name,
                                 const ListingStyle& style, ByteSink& sink,
                                 const ConversionOptions& options) {
  State& s = *state_;
  ConversionResult result;
  s.figures = ListingFigures();
  const bool fit = options.fit || options.rhythm;
  s.fitted = fit;
  s.rhythm.reset();
  s.loop_step.reset();
  s.listed_voices = options.voices;
  s.voice_mask = options.voices.value_or(VoiceAllocator::kAllVoices);
  InputStream input(source, s.input_window);

  ReadCmfHeader(input, s.header);
  if (input.read_status().ok() && !s.header.HasCmfSignature()) {
    result.outcome = ConversionResult::kNotASong;
    return result;
  }
  result.ended_inside_header = input.failed();
  result.fitted = fit;
  result.rhythm = options.rhythm;
  result.fit.ticks_per_second = s.header.ticks_per_second;
  if (s.keep_song_notes) s.KeepNotesAfterACut();
  TranslationOptions translation{.fit = fit,
                                 .programs = &s.programs,
                                 .instrument_count = s.header.instrument_count};
  if (options.loop) {
    const std::optional<int64_t> step =
        options.loop->StepAt(s.header.ticks_per_second);
    if (!step) {
      result.outcome = ConversionResult::kLoopPastEnd;
      return result;
    }
    result.loop_step = translation.loop_step = *step;
  }
  if (fit) {
    s.programs = NumberPrograms(input, s.header.instrument_count);
    s.fitted_instruments.clear();
    for (const uint8_t program : s.programs.kept) {
      s.fitted_instruments.push_back(s.header.instruments[program]);
    }
  }
  // After the main stream's last read: the passes share its window.
  s.drums = SongDrums();
  if (options.rhythm && !result.ended_inside_header) s.ReadDrums(source);
  if (s.drums.notes > 0) {
    translation.drums = &s.drums;
    s.voice_mask &= kMelodicVoicesOfRhythmMode;
    result.drums.drums = true;
  }
  if (input.read_status().ok()) {
    s.Translate(source, input, translation, result);
  }
  if (fit && result.outcome == ConversionResult::kScoreFull) {
    // Again, up to the step that did not fit.
    translation.end_at_step = result.fit.cut_step;
    const ConversionResult first = result;
    result = ConversionResult();
    result.ended_inside_header = first.ended_inside_header;
    result.fitted = true;
    result.rhythm = first.rhythm;
    result.loop_step = first.loop_step;
    result.drums.drums = first.drums.drums;
    result.fit.ticks_per_second = first.fit.ticks_per_second;
    s.Translate(source, input, translation, result);
    assert(result.outcome != ConversionResult::kScoreFull);
  }
  if (!input.read_status().ok()) {
    result.outcome = ConversionResult::kReadError;
    result.failure = input.read_status();
    return result;
  }
  if (result.outcome != ConversionResult::kCompleted) return result;
  if (options.loop && result.loop_step >= result.end_step) {
    result.outcome = ConversionResult::kLoopPastEnd;
    return result;
  }
  if (options.loop) s.loop_step = static_cast<int32_t>(result.loop_step);
  if (result.drums.drums) {
    s.rhythm = s.DrumTable();
    for (int d = 0; d < kDrumCount; ++d) {
      result.drums.notes[d] = s.rhythm->notes[d];
      result.drums.programs[d] = s.drums.channels[d].first_program;
    }
  }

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
  if (fit) {
    result.fit.programs_used = s.programs.programs_used;
    result.fit.programs_kept = static_cast<int>(s.programs.kept.size());
  }
  if (!options.rhythm && LeavesOutDrums(result)) {
    s.ReadDrums(source);
    result.fit.drums_rhythm_keeps = DrumsWithRecords(s.drums, s.header);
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

ListingContent Conversion::listing_content(std::string_view input_name) const {
  return state_->Content(input_name);
}

ListingContent Conversion::State::Content(std::string_view input_name) const {
  return {.input_name = input_name,
          .instruments = listing_instruments(),
          .score = score.code(),
          .voice_block = VoiceBlocks(voices.voice_program(), fitted),
          .ticks_per_second = header.ticks_per_second,
          .rhythm = rhythm,
          .loop_step = loop_step,
          .voices = listed_voices};
}

Status Conversion::State::Print(std::string_view input_name,
                                const ListingStyle& style, ByteSink& sink,
                                ListingFigures& figures) {
  ListingText listing(listing_buffer, sink);
  figures = WriteListing(Content(input_name), style, listing);
  return listing.Flush();
}

}  // namespace cmf2inc
