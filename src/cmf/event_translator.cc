#include "cmf/event_translator.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>

#include "cmf/event_reader.h"
#include "score/score_code.h"

namespace cmf2inc {
namespace {

// The song's time and the step up to which waits are written. An event
// rounds to the nearest step (a remainder of 3 ticks rounds up); rounding
// each absolute time keeps the score within 3 ticks of the stream. The step
// is worked out once per event that moves the time: most events of a chord
// do not.
class EventClock {
 public:
  // Moves to the event `delta` ticks on; false when that is later than the
  // score can carry.
  bool Advance(uint64_t delta) {
    if (delta != 0) {
      event_time_ = static_cast<int64_t>(
          AddSaturatedTicks(static_cast<uint64_t>(event_time_), delta));
      quantised_step_ = (event_time_ + 3) / kTicksPerStep;
    }
    return event_time_ <= kLastScoreTick;
  }

  // Codes the wait up to the event's step; returns its steps.
  int32_t WriteWait(ScoreBuffer& score) {
    const int64_t steps = quantised_step_ - waited_step_;
    if (steps > 0) {
      waited_step_ = quantised_step_;
      score.AppendWait(steps);
    }
    return static_cast<int32_t>(steps);
  }

  // The step the event's time rounds to, whether or not its wait is
  // written.
  int64_t QuantisedStep() const { return quantised_step_; }
  int64_t event_time() const { return event_time_; }
  // The step the score has reached: the event's time, rounded.
  int32_t step() const { return static_cast<int32_t>(waited_step_); }

 private:
  int64_t event_time_ = 0;
  int64_t quantised_step_ = 0;  // of event_time_
  int64_t waited_step_ = 0;
};

void Stop(ConversionResult& result, ConversionResult::Outcome outcome,
          int64_t offset, int64_t tick) {
  result.outcome = outcome;
  result.offset = offset;
  result.tick = tick;
}

bool IsLast(const CmfEvent& event) {
  return event.kind == CmfEvent::kEndOfStream ||
         event.kind == CmfEvent::kCutShort ||
         event.kind == CmfEvent::kEndOfTrack;
}

// One run of pass 1.
class Translator {
 public:
  Translator(InputStream& input, VoiceAllocator& voices, ScoreBuffer& score,
             ConversionResult& result, SongNoteLog* notes,
             const TranslationOptions& options)
      : reader_(input, options.fit),
        voices_(voices),
        score_(score),
        result_(result),
        notes_(notes),
        options_(options) {
    assert(!options.fit || options.programs != nullptr);
  }

  void Run();

 private:
  // The events from the first to the end. A plain run (not fitted, without
  // a log) is the most common by far: its loop is made apart, kPlain, so
  // that it tests none of the options it does not use per event, and it
  // takes the events in the input's window straight from the reader's own
  // loop, through PlainWindowEvents. The others take every event from
  // Next: a fitted run that cuts the song reads on from where it cut.
  template <bool kPlain>
  void TranslateAll();
  template <bool kPlain>
  bool fit() const {
    return !kPlain && options_.fit;
  }
  template <bool kPlain>
  bool logging() const {
    return !kPlain && notes_ != nullptr;
  }
  // Hands the event to the voice allocator, and to the log if there is one.
  template <bool kPlain>
  void Act(const CmfEvent& event, int32_t time);
  template <bool kPlain>
  void NoteOn(const CmfEvent& event, int32_t time);
  NoteOnOutcome FittedNoteOn(int channel, uint8_t note, int32_t time,
                             int32_t step);
  // A plain run's events as the reader takes them straight from its
  // window: what Act and the loop do with each, on a copy of the clock that
  // stays in registers.
  struct PlainWindowEvents;
  void ProgramChange(const CmfEvent& event);
  // Ends the score with EndOfScore at the step reached.
  void End();
  // Fitted: ends the score before `event`, and counts the notes from there
  // on, logging them as left out.
  void Cut(CmfEvent event, bool for_time);
  void LogTheRest(CmfEvent event);

  EventReader reader_;
  VoiceAllocator& voices_;
  ScoreBuffer& score_;
  ConversionResult& result_;
  SongNoteLog* const notes_;
  const TranslationOptions& options_;
  EventClock clock_;
  // Fitted: each channel's program as the song numbers it (the allocator
  // holds the score's numbers).
  std::array<uint8_t, kChannelCount> song_program_{};
};

struct Translator::PlainWindowEvents {
  bool Delta(uint64_t delta, int64_t offset) {
    if (!clock.Advance(delta)) {
      Stop(run.result_, ConversionResult::kTimeLimit, offset,
           clock.event_time());
      return false;
    }
    clock.WriteWait(run.score_);
    time = static_cast<int32_t>(clock.event_time());
    return true;
  }
  bool NoteOn(int channel, uint8_t note, int64_t offset) {
    run.voices_.NoteOn(channel, note, time);
    return Fits(offset);
  }
  bool NoteOff(int channel, uint8_t note, int64_t offset) {
    run.voices_.NoteOff(channel, note, time);
    return Fits(offset);
  }
  bool ProgramChange(int channel, uint8_t program, int64_t offset) {
    run.voices_.SetChannelProgram(channel, program);
    return Fits(offset);
  }
  bool Fits(int64_t offset) {
    if (!run.score_.overflowed) return true;
    Stop(run.result_, ConversionResult::kScoreFull, offset, clock.event_time());
    run.result_.fit.cut_step = clock.step();
    return false;
  }

  Translator& run;
  EventClock clock;
  int32_t time = 0;
};

void Translator::Run() {
  if (notes_ != nullptr) notes_->Clear();
  if (options_.fit) {
    for (int c = 0; c < kChannelCount; ++c) {
      song_program_[c] = static_cast<uint8_t>(c);
      voices_.SetChannelProgram(c, options_.programs->score_program[c]);
    }
  }
  const bool plain = !options_.fit && notes_ == nullptr;
  assert(options_.fit || options_.end_at_step < 0);
  if (plain) {
    TranslateAll<true>();
  } else {
    TranslateAll<false>();
  }
}

template <bool kPlain>
void Translator::TranslateAll() {
  for (;;) {
    if constexpr (kPlain) {
      PlainWindowEvents window{*this, clock_};
      const bool go_on = reader_.ReadWindowEvents(window);
      clock_ = window.clock;
      if (!go_on) return;
    }
    const CmfEvent event = reader_.Next();
    const bool last = IsLast(event);
    int32_t step_count = 0;
    if (event.kind != CmfEvent::kEndOfStream &&
        event.kind != CmfEvent::kCutShort) {
      if (!clock_.Advance(event.delta)) {
        if (fit<kPlain>()) return Cut(event, /*for_time=*/true);
        Stop(result_, ConversionResult::kTimeLimit, event.offset,
             clock_.event_time());
        return;
      }
      if (fit<kPlain>() && options_.end_at_step >= 0 &&
          clock_.QuantisedStep() >= options_.end_at_step) {
        return Cut(event, /*for_time=*/false);
      }
      step_count = clock_.WriteWait(score_);
    }

    if (event.kind == CmfEvent::kUnhandled) {
      Stop(result_, ConversionResult::kUnhandledEvent, event.after_status,
           clock_.event_time());
      result_.status = event.status;
      result_.step_count = step_count;
      return;
    }
    if (last) {
      result_.ended_inside_event = event.kind == CmfEvent::kCutShort;
      End();
    } else {
      Act<kPlain>(event, static_cast<int32_t>(clock_.event_time()));
    }
    // Fitted, the score keeps room for its end code after every event, so
    // it can be cut at the last step that fits.
    if (score_.overflowed ||
        (fit<kPlain>() && !last && score_.length >= ScoreBuffer::kCapacity)) {
      Stop(result_, ConversionResult::kScoreFull, event.offset,
           clock_.event_time());
      result_.fit.cut_step = clock_.step();
      return;
    }
    if (last) return;
  }
}

template <bool kPlain>
void Translator::Act(const CmfEvent& event, int32_t time) {
  const uint8_t value = event.data[0];
  switch (event.kind) {
    case CmfEvent::kNoteOn: NoteOn<kPlain>(event, time); break;
    case CmfEvent::kNoteOff: {
      const int released = voices_.NoteOff(event.channel, value, time);
      if (logging<kPlain>()) {
        notes_->NoteOff(event.channel, value, time, released);
      }
      break;
    }
    case CmfEvent::kProgramChange: ProgramChange(event); break;
    default: assert(false);
  }
}

template <bool kPlain>
void Translator::NoteOn(const CmfEvent& event, int32_t time) {
  const int channel = event.channel;
  const uint8_t note = event.data[0];
  const int32_t step = clock_.step();
  // The outcome is made where it is declared: assigned after, GCC stores it
  // in two halves and reads it back across them, which stalls.
  const NoteOnOutcome outcome = fit<kPlain>()
                                    ? FittedNoteOn(channel, note, time, step)
                                    : voices_.NoteOn(channel, note, time);
  if (logging<kPlain>()) {
    notes_->NoteOn(channel, note, time, step, outcome);
  }
}

NoteOnOutcome Translator::FittedNoteOn(int channel, uint8_t note, int32_t time,
                                       int32_t step) {
  const uint8_t program = song_program_[channel];
  if (reader_.rhythm_mode() && IsDrumChannel(channel)) {
    return voices_.LeaveOut(channel, program, NoteFate::kLeftOutDrum);
  }
  if (program >= options_.instrument_count) {
    return voices_.LeaveOut(channel, program, NoteFate::kLeftOutNoRecord);
  }
  NoteOnOutcome outcome = voices_.NoteOn(channel, note, time, step);
  outcome.program = program;
  return outcome;
}

void Translator::ProgramChange(const CmfEvent& event) {
  const uint8_t program = event.data[0];
  if (options_.fit) {
    song_program_[event.channel] = program;
    voices_.SetChannelProgram(event.channel,
                              options_.programs->score_program[program]);
  } else {
    voices_.SetChannelProgram(event.channel, program);
  }
  if (notes_ != nullptr) notes_->ProgramChange();
}

void Translator::End() {
  score_.Append(kEndOfScore);
  const EventReader::PassedOver& passed = reader_.passed_over();
  result_.fit.key_pressure = passed.key_pressure;
  result_.fit.pitch_bends = passed.pitch_bends;
  result_.fit.system_exclusive = passed.system_exclusive;
  if (notes_ != nullptr) {
    const int64_t end_tick = result_.fit.cut
                                 ? int64_t{clock_.step()} * kTicksPerStep
                                 : clock_.event_time();
    notes_->Finish(VoiceBlocks(voices_.voice_program(), options_.fit), end_tick,
                   clock_.step(), passed.controllers, passed.channel_pressure,
                   passed.meta_events);
    notes_->PassOverMore(passed.key_pressure, passed.pitch_bends,
                         passed.system_exclusive);
  }
}

void Translator::Cut(CmfEvent event, bool for_time) {
  FitChanges& fit = result_.fit;
  fit.cut = true;
  fit.cut_for_time = for_time;
  fit.cut_step = clock_.step();
  fit.cut_tick = clock_.event_time();
  End();
  LogTheRest(event);
}

void Translator::LogTheRest(CmfEvent event) {
  for (;; event = reader_.Next()) {
    if (event.kind == CmfEvent::kUnhandled || IsLast(event)) return;
    clock_.Advance(event.delta);  // saturates; the time is only logged
    const uint8_t value = event.data[0];
    const int64_t tick = clock_.event_time();
    const auto step = static_cast<int32_t>(std::min<int64_t>(
        clock_.QuantisedStep(), std::numeric_limits<int32_t>::max()));
    if (event.kind == CmfEvent::kProgramChange) {
      song_program_[event.channel] = value;
      continue;
    }
    if (event.kind == CmfEvent::kNoteOn) ++result_.fit.notes_cut_off;
    if (notes_ == nullptr) continue;
    if (event.kind == CmfEvent::kNoteOn) {
      NoteOnOutcome outcome;
      outcome.fate = NoteFate::kLeftOutCut;
      outcome.program = song_program_[event.channel];
      notes_->NoteOn(event.channel, value, tick, step, outcome);
    } else {
      notes_->NoteOff(event.channel, value, tick, -1);
    }
  }
}

}  // namespace

void TranslateEvents(InputStream& input, VoiceAllocator& voices,
                     ScoreBuffer& score, ConversionResult& result,
                     SongNoteLog* notes, const TranslationOptions& options) {
  Translator(input, voices, score, result, notes, options).Run();
}

}  // namespace cmf2inc
