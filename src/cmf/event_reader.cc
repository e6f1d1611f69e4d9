#include "cmf/event_reader.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace cmf2inc {
namespace {

constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kEndOfTrackType = 0x2F;

// A saturated value still takes another digit of a variable-length number.
static_assert(kSaturatedTicks <
              (std::numeric_limits<uint64_t>::max() - 0x7F) / 128);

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
    assert(value <= kSaturatedTicks);
    value = std::min(value * 128 + (byte & 0x7F), kSaturatedTicks);
    if (!(byte & 0x80)) return NumberRead::kComplete;
  }
}

}  // namespace

CmfEvent EventReader::Next() {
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
    const NumberRead read = ReadVariableLength(input_, event_delta);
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
      input_.ReadByte();
      input_.ReadByte();
      ++passed_over_.controllers;
      continue;
    }
    if (kind == 0xD) {
      input_.ReadByte();
      ++passed_over_.channel_pressure;
      continue;
    }
    if (status == kMetaEvent && input_.ReadByte() != kEndOfTrackType) {
      uint64_t size;
      if (ReadVariableLength(input_, size) == NumberRead::kComplete) {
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
