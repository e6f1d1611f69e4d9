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
// each absolute time keeps the score within 3 ticks of the stream.
class EventClock {
 public:
  // Moves to the event `delta` ticks on. Most events of a chord do not move
  // the time, and an event at the time of the one before needs nothing
  // worked out: it has the same step, and no wait.
  bool Moves(uint64_t delta) {
    if (delta == 0) return false;
    event_time_ = static_cast<int64_t>(
        AddSaturatedTicks(static_cast<uint64_t>(event_time_), delta));
    quantised_step_ = (event_time_ + 3) / kTicksPerStep;
    return true;
  }
  // Whether the event is later than the score can carry.
  bool TooLate() const { return event_time_ > kLastScoreTick; }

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
        options_(options),
        fit_(options.fit),
        plain_(!options.fit && notes == nullptr),
        end_step_(options.end_at_step >= 0 ? options.end_at_step : kNever),
        mark_step_(std::min(
            end_step_, options.loop_step >= 0 ? options.loop_step : kNever)) {
    assert(!options.fit ||
           (options.programs != nullptr && options.sources != nullptr));
    assert(options.fit || options.end_at_step < 0);
    assert(options.fit || options.drums == nullptr);
    if (options.drums != nullptr) {
      for (int d = 0; d < kDrumCount; ++d) {
        drum_note_[d] = options.drums->channels[d].MostUsedNote();
      }
    }
  }

  void Run();

 private:
  // What pass 1 does with each event, the reader's loop around it; false
  // to stop. The clock is the caller's local, so that it stays in
  // registers: functions that are not inlined take it by value.
  [[gnu::always_inline]] bool Take(const CmfEvent& event, EventClock& clock);
  // The event has moved the time: stops the run or cuts the song where the
  // time is past what the score can carry (or fitted, the song's end), and
  // else writes the wait up to it.
  [[gnu::always_inline]] bool Reach(const CmfEvent& event, EventClock& clock);
  // An event that EndsTheStream.
  [[gnu::always_inline]] bool TakeLast(const CmfEvent& event,
                                       EventClock& clock);
  bool ScoreFull(int64_t offset, EventClock clock);
  [[gnu::always_inline]] void NoteOn(int channel, uint8_t note,
                                     uint8_t velocity, int32_t time,
                                     int32_t step);
  // Not inlined: the plain run's loop keeps no more of the event for it.
  [[gnu::noinline]] void FittedOrLoggedNoteOn(int channel, uint8_t note,
                                              uint8_t velocity, int32_t time,
                                              int32_t step);
  NoteOnOutcome FittedNoteOn(int channel, uint8_t note, uint8_t velocity,
                             int32_t time, int32_t step);
  // --rhythm: a drum of rhythm mode, hit in the score's step; the hits of
  // one step are one code.
  NoteOnOutcome HitDrum(int channel, uint8_t note, int32_t step);
  // The time has reached the loop step.
  void ReachLoopStep();
  void ProgramChange(int channel, uint8_t program);
  // Ends the score with EndOfScore at the step reached.
  void End(EventClock clock);
  // Fitted: ends the score before `event`, and counts the notes from there
  // on, logging them as left out. Returns false, to stop the reading.
  [[gnu::always_inline]] bool Cut(const CmfEvent& event, EventClock clock,
                                  bool for_time);
  void EndAtCut(EventClock clock, bool for_time);
  void LeaveOutTheRest(EventClock clock);
  // False for an event that ends the stream. (The event's fields, not the
  // event: a reference to it, passed to a function that is not inlined,
  // would keep the reader's event in memory.)
  bool LeaveOut(CmfEvent::Kind kind, int channel, uint8_t number,
                EventClock clock);

  EventReader reader_;
  VoiceAllocator& voices_;
  ScoreBuffer& score_;
  ConversionResult& result_;
  SongNoteLog* const notes_;
  const TranslationOptions& options_;
  const bool fit_;
  // Neither fitted nor logged: the run that most conversions are.
  const bool plain_;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
  // The song ends before its first event at this step or later.
  const int64_t end_step_;
  // The next step at which the song ends or reaches its loop step.
  int64_t mark_step_;
  // The step of the score's latest drum hit, and where its code stands.
  int32_t hit_step_ = -1;
  size_t hit_at_ = 0;
  std::array<uint8_t, kDrumCount> drum_note_{};  // each drum is hit at
  // Fitted: each channel's program as the song numbers it (the allocator
  // holds the score's numbers).
  std::array<uint8_t, kChannelCount> song_program_{};
  bool read_on_after_cut_ = false;
};

void Translator::Run() {
  if (notes_ != nullptr) notes_->Clear();
  if (fit_) {
    for (int c = 0; c < kChannelCount; ++c) {
      song_program_[c] = static_cast<uint8_t>(c);
    }
  }
  if (options_.loop_step == 0) ReachLoopStep();
  // The clock is held by value: a lambda that held it by reference would
  // keep it in memory.
  struct Pass {
    Translator& run;
    EventClock clock;
    [[gnu::always_inline]] bool operator()(const CmfEvent& event) {
      return run.Take(event, clock);
    }
  };
  Pass pass{*this, EventClock()};
  if (end_step_ > 0) {
    reader_.Read(pass);
  } else {
    // Take checks the time only where it moves; cut at step 0, the song is
    // cut at its first event, whatever its time.
    reader_.Read([this, &clock = pass.clock](const CmfEvent& event) {
      if (event.kind == CmfEvent::kEndOfStream ||
          event.kind == CmfEvent::kCutShort) {
        return TakeLast(event, clock);
      }
      clock.Moves(event.delta);
      return Reach(event, clock);  // every step is at or after the end
    });
  }
  if (read_on_after_cut_) LeaveOutTheRest(pass.clock);
}

inline bool Translator::Take(const CmfEvent& event, EventClock& clock) {
  if (event.EndsTheStream()) [[unlikely]] {
    return TakeLast(event, clock);
  }
  if (clock.Moves(event.delta) && !Reach(event, clock)) return false;
  const auto time = static_cast<int32_t>(clock.event_time());
  if (event.kind == CmfEvent::kNoteOn) {
    NoteOn(event.channel(), event.number, event.velocity, time, clock.step());
  } else if (event.kind == CmfEvent::kNoteOff) {
    const int released = voices_.NoteOff(event.channel(), event.number, time);
    if (notes_ != nullptr) {
      notes_->NoteOff(event.channel(), event.number, time, released);
    }
  } else {
    ProgramChange(event.channel(), event.number);
  }
  // Fitted, the score keeps room for its end code after every event, so
  // it can be cut at the last step that fits. (It has overflowed only when
  // full.)
  if (score_.length >= ScoreBuffer::kCapacity && (score_.overflowed || fit_))
      [[unlikely]] {
    return ScoreFull(event.offset, clock);
  }
  return true;
}

inline bool Translator::Reach(const CmfEvent& event, EventClock& clock) {
  if (clock.TooLate()) {
    if (fit_) return Cut(event, clock, /*for_time=*/true);
    Stop(result_, ConversionResult::kTimeLimit, event.offset,
         clock.event_time());
    return false;
  }
  if (clock.QuantisedStep() >= mark_step_) {
    if (clock.QuantisedStep() >= end_step_) {
      return Cut(event, clock, /*for_time=*/false);
    }
    ReachLoopStep();
  }
  clock.WriteWait(score_);
  return true;
}

void Translator::ReachLoopStep() {
  voices_.LoadAgainFromHere();
  mark_step_ = end_step_;
}

inline bool Translator::TakeLast(const CmfEvent& event, EventClock& clock) {
  int32_t step_count = 0;
  if (event.kind == CmfEvent::kEndOfTrack ||
      event.kind == CmfEvent::kUnhandled) {
    if (clock.Moves(event.delta)) {
      const int32_t before = clock.step();
      if (!Reach(event, clock)) return false;
      step_count = clock.step() - before;
    }
  }
  if (event.kind == CmfEvent::kUnhandled) {
    Stop(result_, ConversionResult::kUnhandledEvent, event.after_status,
         clock.event_time());
    result_.status = event.status;
    result_.step_count = step_count;
    return false;
  }
  result_.ended_inside_event = event.kind == CmfEvent::kCutShort;
  End(clock);
  if (score_.overflowed) return ScoreFull(event.offset, clock);
  return false;
}

bool Translator::ScoreFull(int64_t offset, EventClock clock) {
  Stop(result_, ConversionResult::kScoreFull, offset, clock.event_time());
  result_.fit.cut_step = clock.step();
  return false;
}

inline void Translator::NoteOn(int channel, uint8_t note, uint8_t velocity,
                               int32_t time, int32_t step) {
  if (plain_) {
    voices_.NoteOn(channel, note, time);
    return;
  }
  FittedOrLoggedNoteOn(channel, note, velocity, time, step);
}

void Translator::FittedOrLoggedNoteOn(int channel, uint8_t note,
                                      uint8_t velocity, int32_t time,
                                      int32_t step) {
  const NoteOnOutcome outcome =
      fit_ ? FittedNoteOn(channel, note, velocity, time, step)
           : voices_.NoteOn(channel, note, time);
  if (notes_ != nullptr) {
    notes_->NoteOn(channel, note, time, step, outcome, velocity);
  }
}

NoteOnOutcome Translator::FittedNoteOn(int channel, uint8_t note,
                                       uint8_t velocity, int32_t time,
                                       int32_t step) {
  const uint8_t program = song_program_[channel];
  if (reader_.rhythm_mode() && IsDrumChannel(channel)) {
    if (options_.drums != nullptr) return HitDrum(channel, note, step);
    return voices_.LeaveOut(channel, program, NoteFate::kLeftOutDrum);
  }
  const InstrumentSources& sources = *options_.sources;
  const int source = sources.Of(channel, program, note);
  if (source == InstrumentSources::kNone) {
    return voices_.LeaveOut(channel, program, NoteFate::kLeftOutNoRecord);
  }
  // Told before the source: a source whose notes are all 128 or more is
  // numbered for none, and its notes would read as left out for it.
  if (note >= kNoteCount) {
    return voices_.LeaveOut(channel, program, NoteFate::kLeftOutNote);
  }
  if (sources.IsBorrowed(source, program)) {
    FitChanges& fit = result_.fit;
    ++fit.borrowed_notes[channel];
    fit.borrowed_programs[channel].set(program);
  }
  note = sources.NoteOf(source, note);
  const uint8_t score_program = options_.programs->score_program[source];
  voices_.SetChannelProgram(channel, score_program);
  const uint8_t volume =
      options_.volumes != nullptr && score_program < kLoadablePrograms
          ? options_.volumes->Of(score_program, velocity)
          : kNoteVolume;
  NoteOnOutcome outcome = voices_.NoteOn(channel, note, time, step, volume);
  outcome.program = program;
  return outcome;
}

NoteOnOutcome Translator::HitDrum(int channel, uint8_t note, int32_t step) {
  const int drum = DrumOfChannel(channel);
  const uint8_t program = song_program_[channel];
  const DrumChannelUse& use = options_.drums->channels[drum];
  const int records = options_.sources->record_count;
  NoteOnOutcome outcome;
  if (records == 0) {
    outcome = voices_.LeaveOut(channel, program, NoteFate::kLeftOutNoRecord);
  } else if (note >= kNoteCount) {
    outcome = voices_.LeaveOut(channel, program, NoteFate::kLeftOutNote);
  } else {
    if (hit_step_ == step) {
      score_.bytes[hit_at_] |= DrumBit(drum);
    } else if (score_.length < ScoreBuffer::kCapacity) {
      hit_step_ = step;
      hit_at_ = score_.length;
      score_.Append(EncodeDrumHit(DrumBit(drum)));
    } else {
      score_.Append(EncodeDrumHit(DrumBit(drum)));  // overflows: the run ends
    }
    RhythmChanges& drums = result_.drums;
    ++drums.hits[drum];
    if (note != drum_note_[drum]) ++drums.off_pitch[drum];
    if (program != use.first_program) ++drums.other_program[drum];
    outcome.program = program;
  }
  outcome.drum = drum;
  return outcome;
}

void Translator::ProgramChange(int channel, uint8_t program) {
  if (fit_) {
    song_program_[channel] = program;
  } else {
    voices_.SetChannelProgram(channel, program);
  }
  if (notes_ != nullptr) notes_->ProgramChange();
}

void Translator::End(EventClock clock) {
  score_.Append(kEndOfScore);
  result_.end_step = clock.step();
  const EventReader::PassedOver& passed = reader_.passed_over();
  result_.fit.key_pressure = passed.key_pressure;
  result_.fit.pitch_bends = passed.pitch_bends;
  result_.fit.system_exclusive = passed.system_exclusive;
  if (notes_ != nullptr) {
    const int64_t end_tick = result_.fit.cut
                                 ? int64_t{clock.step()} * kTicksPerStep
                                 : clock.event_time();
    notes_->Finish(VoiceBlocks(voices_.voice_program(), fit_), end_tick,
                   clock.step(), passed.controllers, passed.channel_pressure,
                   passed.meta_events);
    notes_->PassOverMore(passed.key_pressure, passed.pitch_bends,
                         passed.system_exclusive);
  }
}

inline bool Translator::Cut(const CmfEvent& event, EventClock clock,
                            bool for_time) {
  EndAtCut(clock, for_time);
  // The clock has reached the first event left out.
  read_on_after_cut_ =
      LeaveOut(event.kind, event.channel(), event.number, clock);
  return false;
}

void Translator::EndAtCut(EventClock clock, bool for_time) {
  FitChanges& fit = result_.fit;
  fit.cut = true;
  fit.cut_for_time = for_time;
  fit.cut_step = clock.step();
  fit.cut_tick = clock.event_time();
  End(clock);
}

void Translator::LeaveOutTheRest(EventClock clock) {
  reader_.Read([this, &clock](const CmfEvent& event) {
    clock.Moves(event.delta);  // saturates; the time is only logged
    return LeaveOut(event.kind, event.channel(), event.number, clock);
  });
}

bool Translator::LeaveOut(CmfEvent::Kind kind, int channel, uint8_t number,
                          EventClock clock) {
  if (kind != CmfEvent::kNoteOn && kind != CmfEvent::kNoteOff &&
      kind != CmfEvent::kProgramChange) {
    // The end of the stream.
    if (notes_ != nullptr) notes_->EndPastTheCut(clock.event_time());
    return false;
  }
  if (kind == CmfEvent::kProgramChange) {
    song_program_[channel] = number;
    return true;
  }
  if (kind == CmfEvent::kNoteOn) ++result_.fit.notes_cut_off;
  if (notes_ == nullptr) return true;
  const int64_t tick = clock.event_time();
  const auto step = static_cast<int32_t>(std::min<int64_t>(
      clock.QuantisedStep(), std::numeric_limits<int32_t>::max()));
  if (kind == CmfEvent::kNoteOn) {
    NoteOnOutcome outcome;
    outcome.fate = NoteFate::kLeftOutCut;
    outcome.program = song_program_[channel];
    if (options_.drums != nullptr && reader_.rhythm_mode() &&
        IsDrumChannel(channel)) {
      outcome.drum = DrumOfChannel(channel);
    }
    notes_->NoteOn(channel, number, tick, step, outcome);
  } else {
    notes_->NoteOff(channel, number, tick, -1);
  }
  return true;
}

}  // namespace

void TranslateEvents(InputStream& input, VoiceAllocator& voices,
                     ScoreBuffer& score, ConversionResult& result,
                     SongNoteLog* notes, const TranslationOptions& options) {
  Translator(input, voices, score, result, notes, options).Run();
}

}  // namespace cmf2inc
