#include "conversion/conversion.h"

#include <sys/mman.h>

#include <algorithm>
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

// What pass 1 writes into.
struct Pass1 {
  ScoreBuffer score;
  VoiceAllocator voices{score};
};

// Of the notes the default listing loses in no block or for a program of
// 15 or more, those a fitted listing gives a block and an instrument: every
// one where the song has a record to lend (or a bank an instrument), none
// where it has neither. Counted from this run alone: translating the song
// fitted as well would cost more than the rest of the run.
int64_t NotesFitCanKeep(const ConversionResult& result, int record_count,
                        const LentInstruments* lent) {
  if (record_count == 0 && lent == nullptr) return 0;
  int64_t notes = 0;
  for (int v = 0; v < kVoiceCount; ++v) {
    if (result.voice_block[v] >= kBlockCount) notes += result.notes_started[v];
  }
  for (const NotesByFate& left_out : result.left_out) {
    notes += left_out[NoteFate::kLeftOutProgram];
  }
  return notes;
}

// Whether a fitted run left out drums of rhythm mode.
bool LeavesOutDrums(const ConversionResult& result) {
  for (const NotesByFate& left_out : result.left_out) {
    if (left_out[NoteFate::kLeftOutDrum] > 0) return true;
  }
  return false;
}

// The drum notes that --rhythm hits: all, where the song has records (a
// drum's program without one plays one as a CMF player gives it).
int64_t DrumsWithRecords(const SongDrums& drums, const CmfHeader& header) {
  return header.instrument_count > 0 ? drums.notes : 0;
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
  // Numbers the instruments of a fitted listing and sets their volumes;
  // reads the event stream from the input's position.
  void PrepareFit(InputStream& input, const ConversionOptions& options);
  // Pass 1, from the start of the event stream; fitted, on a stream of its
  // own, so it can be run again. Into `pass`'s score, with its voices.
  void Translate(InputSource& source, InputStream& input,
                 const TranslationOptions& options, ConversionResult& result,
                 Pass1& pass, SongNoteLog* notes);
  // Fitted: translates again up to the step that did not fit when the score
  // was full.
  void TranslateFitted(InputSource& source, InputStream& input,
                       TranslationOptions& options, ConversionResult& result,
                       Pass1& pass, SongNoteLog* notes);
  // The drums of rhythm mode, read on a stream of their own.
  void ReadDrums(InputSource& source);
  // --rhythm: the drums' table of the song's drums.
  RhythmTable DrumTable() const;
  std::span<const InstrumentRegisters> listing_instruments() const;
  ListingContent Content(std::string_view input_name) const;
  // Tells the note log how many steps after a cut it keeps, at the clock
  // the song is played at.
  void KeepNotesAfterACut();

  Pass1 pass;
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
  InstrumentSources sources;
  ProgramNumbers programs;
  std::vector<InstrumentRegisters> fitted_instruments;
  NoteVolumes volumes;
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

void Conversion::State::PrepareFit(InputStream& input,
                                   const ConversionOptions& options) {
  sources = InstrumentSources{.record_count = header.instrument_count,
                              .lent = options.lent};
  programs = NumberPrograms(input, sources);
  fitted_instruments.clear();
  for (const int source : programs.kept) {
    fitted_instruments.push_back(
        sources.RecordOf(source, header.instrument_records()));
  }
  volumes.Set(options.dynamics, fitted_instruments);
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
                                  ConversionResult& result, Pass1& into,
                                  SongNoteLog* notes) {
  into.score.Clear();
  // A fitted listing has a record for every program it plays.
  into.voices.Reset(options.fit ? VoiceAllocator::Choice::kSpreadNotes
                                : VoiceAllocator::Choice::kFirstFree,
                    voice_mask,
                    options.fit ? kLoadablePrograms : header.instrument_count);
  // A song that ends inside its header has no events to read again.
  if (!options.fit || result.ended_inside_header) {
    TranslateEvents(input, into.voices, into.score, result, notes, options);
    return;
  }
  // The window is shared: every pass reads through a new stream.
  InputStream stream(source, input_window);
  stream.SeekTo(header.music_block_offset);
  TranslateEvents(stream, into.voices, into.score, result, notes, options);
  if (!stream.read_status().ok()) {
    result.outcome = ConversionResult::kReadError;
    result.failure = stream.read_status();
  }
}

void Conversion::State::TranslateFitted(InputSource& source, InputStream& input,
                                        TranslationOptions& options,
                                        ConversionResult& result, Pass1& into,
                                        SongNoteLog* notes) {
  Translate(source, input, options, result, into, notes);
  if (result.outcome != ConversionResult::kScoreFull) return;
  // Again, up to the step that did not fit.
  options.end_at_step = result.fit.cut_step;
  const ConversionResult first = result;
  result = ConversionResult();
  result.ended_inside_header = first.ended_inside_header;
  result.fitted = true;
  result.rhythm = first.rhythm;
  result.loop_step = first.loop_step;
  result.drums.drums = first.drums.drums;
  result.fit.ticks_per_second = first.fit.ticks_per_second;
  Translate(source, input, options, result, into, notes);
  assert(result.outcome != ConversionResult::kScoreFull);
}

void Conversion::State::ReadDrums(InputSource& source) {
  InputStream stream(source, input_window);
  stream.SeekTo(header.music_block_offset);
  drums = ReadSongDrums(stream);
}

RhythmTable Conversion::State::DrumTable() const {
  RhythmTable table;
  for (int d = 0; d < kDrumCount; ++d) {
    const DrumChannelUse& use = drums.channels[d];
    // As its notes play it: a program without a record, the record a CMF
    // player gives it.
    if (use.first_program >= 0 && header.instrument_count > 0) {
      table.records[d] =
          header.instruments[use.first_program % header.instrument_count];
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
  TranslationOptions translation{.fit = fit};
  if (fit) {
    s.PrepareFit(input, options);
    translation = {.fit = true,
                   .sources = &s.sources,
                   .programs = &s.programs,
                   .volumes = options.dynamics != VelocityCurve::kNone
                                  ? &s.volumes
                                  : nullptr};
  }
  if (options.loop) {
    const std::optional<int64_t> step =
        options.loop->StepAt(s.header.ticks_per_second);
    if (!step) {
      result.outcome = ConversionResult::kLoopPastEnd;
      return result;
    }
    result.loop_step = translation.loop_step = *step;
  }
  // After the main stream's last read: the passes share its window.
  s.drums = SongDrums();
  if (options.rhythm && !result.ended_inside_header) s.ReadDrums(source);
  if (s.drums.notes > 0) {
    translation.drums = &s.drums;
    s.voice_mask &= kMelodicVoicesOfRhythmMode;
    result.drums.drums = true;
  }
  SongNoteLog* const notes = s.keep_song_notes ? s.song_notes.get() : nullptr;
  if (input.read_status().ok()) {
    if (fit) {
      s.TranslateFitted(source, input, translation, result, s.pass, notes);
    } else {
      s.Translate(source, input, translation, result, s.pass, notes);
    }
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
    result.drums.record_count = s.header.instrument_count;
    for (int d = 0; d < kDrumCount; ++d) {
      const int program = s.drums.channels[d].first_program;
      result.drums.notes[d] = s.rhythm->notes[d];
      result.drums.programs[d] = program;
      result.drums.records[d] = program >= 0 && s.header.instrument_count > 0
                                    ? program % s.header.instrument_count
                                    : -1;
    }
  }

  if (Status printed = s.Print(input_name, style, sink, s.figures);
      !printed.ok()) {
    result.outcome = ConversionResult::kWriteError;
    result.failure = std::move(printed);
    return result;
  }

  result.voice_program = s.pass.voices.voice_program();
  result.voice_block = VoiceBlocks(s.pass.voices.voice_program(), s.fitted);
  result.notes_started = s.pass.voices.notes_started();
  result.left_out = s.pass.voices.left_out();
  if (!fit) {
    result.fit_keeps =
        NotesFitCanKeep(result, s.header.instrument_count, options.lent);
  }
  if (fit) {
    result.fit.programs_used = s.programs.programs_used;
    result.fit.programs_kept = static_cast<int>(s.programs.kept.size());
    result.fit.record_count = s.header.instrument_count;
    result.fit.bank_lent = options.lent != nullptr;
    result.fit.lent_records = static_cast<int>(std::count_if(
        s.programs.kept.begin(), s.programs.kept.end(),
        [](int source) { return source >= InstrumentSources::kLentProgram; }));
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

std::vector<std::string> Conversion::listing_instrument_origins() const {
  std::vector<std::string> origins;
  if (!state_->fitted) return origins;
  for (const int source : state_->programs.kept) {
    origins.push_back(state_->sources.Origin(source));
  }
  return origins;
}

const ListingFigures& Conversion::figures() const { return state_->figures; }

const SongNoteLog& Conversion::song_notes() const {
  assert(state_->keep_song_notes && state_->song_notes != nullptr);
  return *state_->song_notes;
}

std::span<const uint8_t> Conversion::score() const {
  return state_->pass.score.code();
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
  figures = WriteListing(Content(input_name), style, listing);
  return listing.Flush();
}

ListingContent Conversion::listing_content(std::string_view input_name) const {
  return state_->Content(input_name);
}

ListingContent Conversion::State::Content(std::string_view input_name) const {
  return {.input_name = input_name,
          .instruments = listing_instruments(),
          .score = pass.score.code(),
          .voice_block = VoiceBlocks(pass.voices.voice_program(), fitted),
          .ticks_per_second = header.ticks_per_second,
          .rhythm = rhythm,
          .loop_step = loop_step,
          .voices = listed_voices};
}

}  // namespace cmf2inc
