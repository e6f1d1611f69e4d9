#include "cmf/event_translator.h"

#include <algorithm>

#include "score/score_code.h"

namespace cmf2inc {
namespace {

constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kEndOfTrack = 0x2F;
// Far beyond any time the score can carry, yet safe to add to and multiply.
constexpr uint64_t kSaturatedTicks = uint64_t{1} << 40;

uint64_t AddSaturated(uint64_t a, uint64_t b) {
  return std::min(a + b, kSaturatedTicks);
}

enum class NumberRead { kComplete, kNoByte, kCutShort };

// A variable-length number: seven bits a byte, high bit set on all but the
// last. Any count of bytes is read; the value saturates instead of wrapping,
// so no run of bytes can bring a huge time back below the limits.
NumberRead ReadVariableLength(InputStream& input, uint64_t& value) {
  value = 0;
  for (bool first = true;; first = false) {
    const uint8_t byte = input.ReadByte();
    if (input.failed()) {
      return first ? NumberRead::kNoByte : NumberRead::kCutShort;
    }
    value = AddSaturated(value * 128, byte & 0x7F);
    if (!(byte & 0x80)) return NumberRead::kComplete;
  }
}

// Moves the written time to the event's time, rounded to the nearest step
// (a remainder of 3 ticks rounds up), and codes the wait. Rounding each
// absolute time keeps the score within 3 ticks of the stream.
int32_t WriteWaitTo(int64_t event_time, int64_t& waited_time,
                    ScoreBuffer& score) {
  const int64_t quantised =
      (event_time + 3) - (event_time + 3) % kTicksPerStep;
  const int64_t steps = (quantised - waited_time) / kTicksPerStep;
  if (steps > 0) {
    waited_time = quantised;
    score.AppendWait(steps);
  }
  return static_cast<int32_t>(steps);
}

}  // namespace

PassOneResult TranslateEvents(InputStream& input, VoiceAllocator& voices,
                              ScoreBuffer& score) {
  PassOneResult result;
  int64_t event_time = 0;
  int64_t waited_time = 0;
  uint8_t running_status = 0;
  bool first_event = true;

  // Delta times of passed-over events add to the next event's.
  uint64_t delta = 0;
  int64_t event_offset = 0;
  for (;;) {
    if (input.failed()) {
      // An earlier read of this event failed; a failure before the first
      // event belongs to the header.
      result.ended_inside_event = !first_event;
      break;
    }
    first_event = false;

    event_offset = input.CurrentPosition();
    uint64_t event_delta;
    const NumberRead read = ReadVariableLength(input, event_delta);
    if (read == NumberRead::kNoByte) break;  // the ordinary end of the stream
    if (read == NumberRead::kCutShort) {
      result.ended_inside_event = true;
      break;
    }
    delta = AddSaturated(delta, event_delta);

    uint8_t status = input.ReadByte();
    if (status < 0x80) {
      // Running status: the byte is the event's first data byte.
      status = running_status;
      input.SeekTo(input.CurrentPosition() - 1);
    } else if (status < 0xF0) {
      running_status = status;
    }

    const int kind = status >> 4;
    if (kind == 0xB) {  // controller
      input.ReadByte();
      input.ReadByte();
      continue;
    }
    if (kind == 0xD) {  // channel pressure
      input.ReadByte();
      continue;
    }
    if (status == kMetaEvent && input.ReadByte() != kEndOfTrack) {
      uint64_t size;
      if (ReadVariableLength(input, size) == NumberRead::kComplete) {
        input.Skip(size);
      }
      continue;
    }

    event_time = static_cast<int64_t>(
        AddSaturated(static_cast<uint64_t>(event_time), delta));
    delta = 0;
    if (event_time >= VoiceAllocator::kBusyTime) {
      result.kind = PassOneResult::kTimeLimit;
      result.event_offset = event_offset;
      result.tick = event_time;
      return result;
    }
    const int32_t step_count = WriteWaitTo(event_time, waited_time, score);
    if (status == kMetaEvent) break;  // the end of the track

    const int channel = status & 0x0F;
    const auto time = static_cast<int32_t>(event_time);
    if (kind == 0x8 || kind == 0x9) {
      const uint8_t note = input.ReadByte();
      const uint8_t velocity = input.ReadByte();
      if (kind == 0x9 && velocity != 0) {
        voices.NoteOn(channel, note, time);
      } else {
        voices.NoteOff(channel, note, time);
      }
    } else if (kind == 0xC) {
      voices.SetChannelProgram(channel, input.ReadByte());
    } else {
      result.kind = PassOneResult::kUnhandledEvent;
      result.status = status;
      result.position = input.CurrentPosition();
      result.event_time = time;
      result.step_count = step_count;
      return result;
    }
    if (score.overflowed) {
      result.kind = PassOneResult::kScoreFull;
      result.event_offset = event_offset;
      result.tick = event_time;
      return result;
    }
  }

  score.Append(kEndOfScore);
  if (score.overflowed) {
    result.kind = PassOneResult::kScoreFull;
    result.event_offset = event_offset;
    result.tick = event_time;
  }
  return result;
}

}  // namespace cmf2inc
