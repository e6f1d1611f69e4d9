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
    kNoteOn,  // a velocity of 0 is a note off
    kNoteOff,
    kProgramChange,  // `data[0]` is the program
    kEndOfTrack,
    kUnhandled,    // a status the score code has no use for
    kEndOfStream,  // no byte where a delta time would begin
    kCutShort,     // the stream ends inside an event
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
// event straight from the input's window where it can; a plain run of pass
// 1 takes the events in the window through ReadWindowEvents instead.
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

  // Reads, as Next would, the events that lie wholly in the input's
  // window, one after the other, and hands each note on, note off and
  // program change straight to `handler`, until the handler stops or the
  // next event is one that Next must read. The handler's calls get the
  // event's file offset, and return false to stop:
  //   Delta(ticks, offset): the event's time, before the event is taken
  //   NoteOn(channel, note, offset), NoteOff(channel, note, offset),
  //   ProgramChange(channel, program, offset)
  // Returns false when the handler stopped. The place in the window is a
  // local meanwhile, and no CmfEvent is made: the handler must not use the
  // reader, which is brought up to date only when this returns.
  template <typename Handler>
  [[gnu::always_inline]] bool ReadWindowEvents(Handler& handler);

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
  // The delta time at `p`, of one to four bytes in the window: returns its
  // bytes, or 0 for a longer one.
  static size_t WindowDelta(const uint8_t* p, uint64_t& delta);
  // Counts a passed-over channel event of `kind` (controller, channel
  // pressure, or with pass_over_more key pressure or pitch bend) whose data
  // bytes are at `data` in the window; a controller 67h sets rhythm mode.
  void PassOverInWindow(int kind, const uint8_t* data);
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
  // Ticks of events passed over at the end of ReadWindowEvents, for the
  // event Next reads after them.
  uint64_t carried_delta_ = 0;
  PassedOver passed_over_;
};

inline EventReader::WindowRead EventReader::ReadInWindow(CmfEvent& event,
                                                         uint64_t& delta) {
  const std::span<const uint8_t> bytes = input_.Buffered();
  if (bytes.size() < kLongestWindowEvent) return WindowRead::kNotInWindow;
  const uint8_t* const p = bytes.data();
  uint64_t event_delta;
  const size_t n = WindowDelta(p, event_delta);
  if (n == 0) return WindowRead::kNotInWindow;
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
  PassOverInWindow(kind, p + data);
  return WindowRead::kPassedOver;
}

inline CmfEvent EventReader::Next() {
  CmfEvent event;
  uint64_t delta = carried_delta_;
  carried_delta_ = 0;
  while (!input_.failed()) {
    first_event_ = false;
    const WindowRead read = ReadInWindow(event, delta);
    if (read == WindowRead::kEvent) return event;
    if (read == WindowRead::kNotInWindow) break;
  }
  return NextByteByByte(delta);
}

inline void EventReader::PassOverInWindow(int kind, const uint8_t* data) {
  if (kind == 0xB) {
    if (data[0] == kRhythmModeController) rhythm_mode_ = data[1] != 0;
    ++passed_over_.controllers;
  } else if (kind == 0xD) {
    ++passed_over_.channel_pressure;
  } else {
    ++(kind == 0xA ? passed_over_.key_pressure : passed_over_.pitch_bends);
  }
}

inline size_t EventReader::WindowDelta(const uint8_t* p, uint64_t& delta) {
  delta = p[0] & 0x7F;
  size_t n = 1;
  for (; p[n - 1] & 0x80; ++n) {
    if (n == 4) return 0;
    delta = delta * 128 + (p[n] & 0x7F);
  }
  return n;
}

template <typename Handler>
inline bool EventReader::ReadWindowEvents(Handler& handler) {
  const std::span<const uint8_t> bytes = input_.Buffered();
  if (bytes.size() < kLongestWindowEvent) return true;
  const uint8_t* const begin = bytes.data();
  // An event that begins here or before has all its bytes in the window.
  const uint8_t* const last = begin + (bytes.size() - kLongestWindowEvent);
  const int64_t begin_offset = input_.BufferedPosition();
  const uint8_t* p = begin;
  const uint8_t* latest = nullptr;  // where the latest event read began
  uint8_t running_status = running_status_;
  uint64_t delta = carried_delta_;
  bool go_on = true;
  while (p <= last) {
    uint64_t event_delta;
    const size_t n = WindowDelta(p, event_delta);
    if (n == 0) break;
    const bool has_status = p[n] >= 0x80;
    const uint8_t status = has_status ? p[n] : running_status;
    const int kind = status >> 4;
    const size_t data_bytes = window_data_bytes_[kind];
    if (data_bytes == 0) break;
    const uint8_t* const data = p + n + (has_status ? 1 : 0);
    const int64_t offset = begin_offset + (p - begin);
    running_status = status;
    latest = p;
    p = data + data_bytes;
    delta = AddSaturatedTicks(delta, event_delta);
    const int channel = status & 0x0F;
    if (kind == 0x9 || kind == 0x8 || kind == 0xC) {
      go_on = handler.Delta(delta, offset);
      delta = 0;
      if (!go_on) break;
      if (kind == 0xC) {
        go_on = handler.ProgramChange(channel, data[0], offset);
      } else if (kind == 0x9 && data[1] != 0) {
        go_on = handler.NoteOn(channel, data[0], offset);
      } else {
        go_on = handler.NoteOff(channel, data[0], offset);
      }
      if (!go_on) break;
    } else {
      PassOverInWindow(kind, data);
    }
  }
  if (latest != nullptr) {
    first_event_ = false;
    offset_ = begin_offset + (latest - begin);
  }
  running_status_ = running_status;
  carried_delta_ = delta;
  input_.Consume(static_cast<size_t>(p - begin));
  return go_on;
}

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_EVENT_READER_H_
