#ifndef CMF2INC_CMF_EVENT_READER_H_
#define CMF2INC_CMF_EVENT_READER_H_

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <limits>
#include <span>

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
// calls Next for every event of the song, so it is inline, and reads an
// event straight from the input's window where it can.
class EventReader {
 public:
  // With `pass_over_more`, key pressure, pitch bends and system exclusive
  // events are passed over like controllers instead of being returned as
  // kUnhandled: each has a length the reader can skip.
  explicit EventReader(InputStream& input, bool pass_over_more = false)
      : input_(input), pass_over_more_(pass_over_more) {
    if (!pass_over_more) {
      window_data_bytes_[0xA] = 0;
      window_data_bytes_[0xE] = 0;
    }
  }

  // Inlined into pass 1's loop, so that the event's fields stay in
  // registers.
  [[gnu::always_inline]] CmfEvent Next();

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

  // The most bytes an event read from the window takes: a delta time of
  // four bytes, a status and two data bytes.
  static constexpr size_t kLongestWindowEvent = 7;
  enum class WindowRead { kEvent, kPassedOver, kNotInWindow };
  // Reads a channel event whose bytes are all in the input's window, as
  // Next would read it byte by byte: fills `event`, or adds the passed-over
  // event's time to `delta`. kNotInWindow, reading nothing, for an event
  // that may not be all there, a longer delta time, a system or meta
  // event, or a status the score has no use for.
  // Inlined into Next, so that the event's fields stay in registers.
  [[gnu::always_inline]] WindowRead ReadInWindow(CmfEvent& event,
                                                 uint64_t& delta);

  // Next, byte by byte through the input's checks, after passed-over events
  // of `delta` ticks.
  CmfEvent NextByteByByte(uint64_t delta);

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
  // The data bytes of each kind of channel event that ReadInWindow reads; 0
  // for a kind read byte by byte. Key pressure and pitch bends are read
  // from the window only when they are passed over.
  std::array<uint8_t, 16> window_data_bytes_ = {0, 0, 0, 0, 0, 0, 0, 0,
                                                2, 2, 2, 2, 1, 1, 2, 0};
  bool rhythm_mode_ = false;
  // Taken by every channel event, passed-over ones included; 0 until the
  // first status byte.
  uint8_t running_status_ = 0;
  bool first_event_ = true;
  int64_t offset_ = 0;
  PassedOver passed_over_;
};

inline EventReader::WindowRead EventReader::ReadInWindow(CmfEvent& event,
                                                         uint64_t& delta) {
  const std::span<const uint8_t> bytes = input_.Buffered();
  if (bytes.size() < kLongestWindowEvent) return WindowRead::kNotInWindow;
  const uint8_t* const p = bytes.data();
  uint64_t event_delta = p[0] & 0x7F;
  size_t n = 1;  // the delta time's bytes
  for (; p[n - 1] & 0x80; ++n) {
    if (n == 4) return WindowRead::kNotInWindow;
    event_delta = event_delta * 128 + (p[n] & 0x7F);
  }
  const bool has_status = p[n] >= 0x80;
  const uint8_t status = has_status ? p[n] : running_status_;
  const size_t data = has_status ? n + 1 : n;  // where the data bytes begin
  const int kind = status >> 4;
  const size_t data_bytes = window_data_bytes_[kind];
  if (data_bytes == 0) {
    return WindowRead::kNotInWindow;  // no status yet, or a system event
  }
  if (has_status) running_status_ = status;
  offset_ = input_.BufferedPosition();
  input_.Consume(data + data_bytes);
  delta = AddSaturatedTicks(delta, event_delta);
  if (kind == 0x8 || kind == 0x9 || kind == 0xC) {
    event.offset = offset_;
    event.after_status = offset_ + static_cast<int64_t>(data);
    event.delta = delta;
    event.status = status;
    event.channel = status & 0x0F;
    event.data[0] = p[data];
    if (kind == 0xC) {
      event.kind = CmfEvent::kProgramChange;
    } else {
      event.data[1] = p[data + 1];
      event.kind = kind == 0x9 && event.data[1] != 0 ? CmfEvent::kNoteOn
                                                     : CmfEvent::kNoteOff;
    }
    return WindowRead::kEvent;
  }
  if (kind == 0xB) {
    if (p[data] == kRhythmModeController) rhythm_mode_ = p[data + 1] != 0;
    ++passed_over_.controllers;
  } else if (kind == 0xD) {
    ++passed_over_.channel_pressure;
  } else {
    ++(kind == 0xA ? passed_over_.key_pressure : passed_over_.pitch_bends);
  }
  return WindowRead::kPassedOver;
}

inline CmfEvent EventReader::Next() {
  CmfEvent event;
  uint64_t delta = 0;
  while (!input_.failed()) {
    first_event_ = false;
    const WindowRead read = ReadInWindow(event, delta);
    if (read == WindowRead::kEvent) return event;
    if (read == WindowRead::kNotInWindow) break;
  }
  return NextByteByByte(delta);
}

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_EVENT_READER_H_
