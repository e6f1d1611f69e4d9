#include "cmf/event_reader.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace cmf2inc {

// A saturated value still takes another digit of a variable-length number.
static_assert(kSaturatedTicks <
              (std::numeric_limits<uint64_t>::max() - 0x7F) / 128);

EventReader::NumberRead EventReader::ReadVariableLength(uint64_t& value) {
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

CmfEvent EventReader::NextByteByByte(uint64_t delta) {
  CmfEvent event;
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
