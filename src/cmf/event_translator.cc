#include "cmf/event_translator.h"

#include "cmf/event_reader.h"
#include "score/score_code.h"

namespace cmf2inc {
namespace {

// The song's time and the time up to which waits are written.
class EventClock {
 public:
  // Moves to the event `delta` ticks on; false when that is later than the
  // score can carry.
  bool Advance(uint64_t delta) {
    event_time_ = static_cast<int64_t>(
        AddSaturatedTicks(static_cast<uint64_t>(event_time_), delta));
    return event_time_ <= kLastScoreTick;
  }

  // Codes the wait up to the event's time, rounded to the nearest step (a
  // remainder of 3 ticks rounds up); returns its steps. Rounding each
  // absolute time keeps the score within 3 ticks of the stream.
  int32_t WriteWait(ScoreBuffer& score) {
    const int64_t quantised =
        (event_time_ + 3) - (event_time_ + 3) % kTicksPerStep;
    const int64_t steps = (quantised - waited_time_) / kTicksPerStep;
    if (steps > 0) {
      waited_time_ = quantised;
      score.AppendWait(steps);
    }
    return static_cast<int32_t>(steps);
  }

  int64_t event_time() const { return event_time_; }
  // The step the score has reached: the event's time, rounded.
  int32_t step() const {
    return static_cast<int32_t>(waited_time_ / kTicksPerStep);
  }

 private:
  int64_t event_time_ = 0;
  int64_t waited_time_ = 0;  // always a multiple of kTicksPerStep
};

// Hands the event to the voice allocator; with a `notes` log, also keeps
// what became of each note.
void Act(const CmfEvent& event, int32_t time, int32_t step,
         VoiceAllocator& voices, SongNoteLog* notes) {
  const uint8_t value = event.data[0];
  switch (event.kind) {
    case CmfEvent::kNoteOn: {
      const NoteOnOutcome outcome = voices.NoteOn(event.channel, value, time);
      if (notes != nullptr) {
        notes->NoteOn(event.channel, value, time, step, outcome);
      }
      break;
    }
    case CmfEvent::kNoteOff: {
      const int released = voices.NoteOff(event.channel, value, time);
      if (notes != nullptr) notes->NoteOff(event.channel, value, time, released);
      break;
    }
    case CmfEvent::kProgramChange:
      voices.SetChannelProgram(event.channel, value);
      if (notes != nullptr) notes->ProgramChange();
      break;
    default:
      assert(false);
  }
}

void Stop(ConversionResult& result, ConversionResult::Outcome outcome,
          int64_t offset, int64_t tick) {
  result.outcome = outcome;
  result.offset = offset;
  result.tick = tick;
}

}  // namespace

void TranslateEvents(InputStream& input, VoiceAllocator& voices,
                     ScoreBuffer& score, ConversionResult& result,
                     SongNoteLog* notes) {
  if (notes != nullptr) notes->Clear();
  EventReader reader(input);
  EventClock clock;
  for (;;) {
    const CmfEvent event = reader.Next();
    const bool last = event.kind == CmfEvent::kEndOfStream ||
                      event.kind == CmfEvent::kCutShort ||
                      event.kind == CmfEvent::kEndOfTrack;
    int32_t step_count = 0;
    if (event.kind != CmfEvent::kEndOfStream &&
        event.kind != CmfEvent::kCutShort) {
      if (!clock.Advance(event.delta)) {
        Stop(result, ConversionResult::kTimeLimit, event.offset,
             clock.event_time());
        return;
      }
      step_count = clock.WriteWait(score);
    }
    const auto time = static_cast<int32_t>(clock.event_time());

    if (event.kind == CmfEvent::kUnhandled) {
      Stop(result, ConversionResult::kUnhandledEvent, event.after_status,
           time);
      result.status = event.status;
      result.step_count = step_count;
      return;
    }
    if (last) {
      result.ended_inside_event = event.kind == CmfEvent::kCutShort;
      score.Append(kEndOfScore);
      if (notes != nullptr) {
        const EventReader::PassedOver& passed = reader.passed_over();
        notes->Finish(voices.voice_program(), clock.event_time(),
                      clock.step(), passed.controllers,
                      passed.channel_pressure, passed.meta_events);
      }
    } else {
      Act(event, time, clock.step(), voices, notes);
    }
    if (score.overflowed) {
      Stop(result, ConversionResult::kScoreFull, event.offset,
           clock.event_time());
      return;
    }
    if (last) return;
  }
}

}  // namespace cmf2inc
