#ifndef CMF2INC_CMF_EVENT_READER_H_
#define CMF2INC_CMF_EVENT_READER_H_

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>

#include "cmf/input_stream.h"

namespace cmf2inc {

// One event of the CMF event stream that the score has to act on.
// Controllers, channel pressure and meta events other than the end of the
// track are passed over by the reader (and on request key pressure, pitch
// bends and system exclusive events); their delta times go to the next
// event.
struct CmfEvent {
  enum Kind {
    kNoteOn,         // a velocity of 0 is a note off
    kNoteOff,
    kProgramChange,  // `data[0]` is the program
    kEndOfTrack,
    kUnhandled,      // a status the score code has no use for
    kEndOfStream,    // no byte where a delta time would begin
    kCutShort,       // the stream ends inside an event
  };
  Kind kind = kEndOfStream;
  // The file offset of the event's delta time; at the end of the stream,
  // where the next one would have begun.
  int64_t offset = 0;
  // Ticks since the previous event, passed-over events' included; saturates
  // at kSaturatedTicks. 0 for kEndOfStream and kCutShort.
  uint64_t delta = 0;
  uint8_t status = 0;  // after running status: 0 for data before any status
  int channel = 0;
  uint8_t data[2] = {0, 0};  // note and velocity, or the program
  // The input's position just after the status byte (-1 once failed).
  int64_t after_status = 0;
};

// Far beyond any time the score can carry, yet safe to add to and multiply.
inline constexpr uint64_t kSaturatedTicks = uint64_t{1} << 40;

// Sums of times never wrap: they stop at kSaturatedTicks.
inline uint64_t AddSaturatedTicks(uint64_t a, uint64_t b) {
  assert(a <= kSaturatedTicks && b <= kSaturatedTicks);
  return a + b < kSaturatedTicks ? a + b : kSaturatedTicks;
}

// Reads the event stream from the input's position, event by event. Pass 1
// calls Next for every event of the song, so it is inline.
class EventReader {
 public:
  // With `pass_over_more`, key pressure, pitch bends and system exclusive
  // events are passed over like controllers instead of being returned as
  // kUnhandled: each has a length the reader can skip.
  explicit EventReader(InputStream& input, bool pass_over_more = false)
      : input_(input), pass_over_more_(pass_over_more) {}

  CmfEvent Next();

  // What was passed over so far.
  struct PassedOver {
    int64_t controllers = 0;
    int64_t channel_pressure = 0;
    int64_t meta_events = 0;
    // Only with pass_over_more.
    int64_t key_pressure = 0;
    int64_t pitch_bends = 0;
    int64_t system_exclusive = 0;
  };
  const PassedOver& passed_over() const { return passed_over_; }

  // Whether the last controller 67h read set rhythm mode (a value other
  // than 0): the FM chip then plays channels 11 to 15 as drums.
  bool rhythm_mode() const { return rhythm_mode_; }

 private:
  static constexpr uint8_t kMetaEvent = 0xFF;
  static constexpr uint8_t kEndOfTrackType = 0x2F;
  static constexpr uint8_t kRhythmModeController = 0x67;
  static constexpr uint8_t kSystemExclusive = 0xF0;
  static constexpr uint8_t kSystemExclusiveEscape = 0xF7;

  enum class NumberRead { kComplete, kNoByte, kCutShort };
  // A variable-length number: seven bits a byte, high bit set on all but
  // the last. Any count of bytes is read; the value saturates instead of
  // wrapping, so no run of bytes can bring a huge time back below the
  // limits.
  NumberRead ReadVariableLength(uint64_t& value);

  // Skips a system exclusive event's length and bytes.
  void SkipSystemExclusive() {
    uint64_t size;
    if (ReadVariableLength(size) == NumberRead::kComplete) input_.Skip(size);
  }

  InputStream& input_;
  const bool pass_over_more_;
  bool rhythm_mode_ = false;
  // Taken by every channel event, passed-over ones included; 0 until the
  // first status byte.
  uint8_t running_status_ = 0;
  bool first_event_ = true;
  int64_t offset_ = 0;
  PassedOver passed_over_;
};

// A saturated value still takes another digit of a variable-length number.
static_assert(kSaturatedTicks <
              (std::numeric_limits<uint64_t>::max() - 0x7F) / 128);

inline EventReader::NumberRead EventReader::ReadVariableLength(
    uint64_t& value) {
  value = 0;
  for (bool first = true;; first = false) {
    const uint8_t byte = input_.ReadByte();
    if (input_.failed()) {
      return first ? NumberRead::kNoByte : NumberRead::kCutShort;
    }
    assert(value <= kSaturatedTicks);
    value = std::min(value * 128 + (byte & 0x7F), kSaturatedTicks);
    if (!(byte & 0x80)) return NumberRead::kComplete;
  }
}

inline CmfEvent EventReader::Next() {
  CmfEvent event;
  uint64_t delta = 0;
  for (;;) {
    if (input_.failed()) {
      // A read of the event before failed; a failure before the first
      // event belongs to the header.
      event.kind = first_event_ ? CmfEvent::kEndOfStream : CmfEvent::kCutShort;
      event.offset = offset_;
      return event;
    }
    first_event_ = false;

    offset_ = input_.CurrentPosition();
    event.offset = offset_;
    uint64_t event_delta;
    const NumberRead read = ReadVariableLength(event_delta);
    if (read != NumberRead::kComplete) {
      event.kind = read == NumberRead::kNoByte ? CmfEvent::kEndOfStream
                                               : CmfEvent::kCutShort;
      return event;
    }
    delta = AddSaturatedTicks(delta, event_delta);

    uint8_t status = input_.ReadByte();
    if (status < 0x80) {
      // Running status: the byte is the event's first data byte.
      status = running_status_;
      input_.SeekTo(input_.CurrentPosition() - 1);
    } else if (status < 0xF0) {
      running_status_ = status;
    }
    event.after_status = input_.CurrentPosition();

    const int kind = status >> 4;
    if (kind == 0xB) {
      const uint8_t controller = input_.ReadByte();
      const uint8_t value = input_.ReadByte();
      if (controller == kRhythmModeController) rhythm_mode_ = value != 0;
      ++passed_over_.controllers;
      continue;
    }
    if (kind == 0xD) {
      input_.ReadByte();
      ++passed_over_.channel_pressure;
      continue;
    }
    if (pass_over_more_ && (kind == 0xA || kind == 0xE)) {
      input_.ReadByte();
      input_.ReadByte();
      ++(kind == 0xA ? passed_over_.key_pressure : passed_over_.pitch_bends);
      continue;
    }
    if (pass_over_more_ &&
        (status == kSystemExclusive || status == kSystemExclusiveEscape)) {
      SkipSystemExclusive();
      ++passed_over_.system_exclusive;
      continue;
    }
    if (status == kMetaEvent && input_.ReadByte() != kEndOfTrackType) {
      uint64_t size;
      if (ReadVariableLength(size) == NumberRead::kComplete) {
        input_.Skip(size);
      }
      ++passed_over_.meta_events;
      continue;
    }

    event.delta = delta;
    event.status = status;
    event.channel = status & 0x0F;
    if (status == kMetaEvent) {
      event.kind = CmfEvent::kEndOfTrack;  // its size byte is never read
    } else if (kind == 0x8 || kind == 0x9) {
      event.data[0] = input_.ReadByte();
      event.data[1] = input_.ReadByte();
      event.kind = kind == 0x9 && event.data[1] != 0 ? CmfEvent::kNoteOn
                                                     : CmfEvent::kNoteOff;
    } else if (kind == 0xC) {
      event.data[0] = input_.ReadByte();
      event.kind = CmfEvent::kProgramChange;
    } else {
      event.kind = CmfEvent::kUnhandled;
    }
    return event;
  }
}

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_EVENT_READER_H_
