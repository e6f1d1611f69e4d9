#ifndef CMF2INC_CMF_EVENT_READER_H_
#define CMF2INC_CMF_EVENT_READER_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cmf/input_stream.h"

namespace cmf2inc {

// One event of the CMF event stream that the score has to act on.
// Controllers, channel pressure and meta events other than the end of the
// track are passed over by the reader (and on request key pressure, pitch
// bends and system exclusive events); their delta times go to the next
// event. The reader sets every field.
struct CmfEvent {
  enum Kind {
    kNoteOn,  // a velocity of 0 is a note off
    kNoteOff,
    kProgramChange,
    // Reading stops after each of these:
    kEndOfTrack,
    kUnhandled,    // a status the score code has no use for
    kEndOfStream,  // no byte where a delta time would begin
    kCutShort,     // the stream ends inside an event
  };
  Kind kind;
  // The file offset of the event's delta time; at the end of the stream,
  // where the next one would have begun.
  int64_t offset;
  // Ticks since the previous event, passed-over events' included; saturates
  // at kSaturatedTicks. 0 for kEndOfStream and kCutShort.
  uint64_t delta;
  uint8_t status;    // after running status: 0 for data before any status
  uint8_t number;    // the note, or the program
  uint8_t velocity;  // of a note
  // The input's position just after the status byte (-1 once failed).
  int64_t after_status;

  int channel() const { return status & 0x0F; }
  // Whether the reader stops after the event: nothing after it is read.
  bool EndsTheStream() const { return kind > kProgramChange; }
};

// Far beyond any time the score can carry, yet safe to add to and multiply.
inline constexpr uint64_t kSaturatedTicks = uint64_t{1} << 40;

// Sums of times never wrap: they stop at kSaturatedTicks.
inline uint64_t AddSaturatedTicks(uint64_t a, uint64_t b) {
  assert(a <= kSaturatedTicks && b <= kSaturatedTicks);
  return a + b < kSaturatedTicks ? a + b : kSaturatedTicks;
}

// Reads the event stream from the input's position, one event at a time,
// and hands each event that the score acts on to the caller.
class EventReader {
 public:
  // With `pass_over_more`, key pressure, pitch bends and system exclusive
  // events are passed over like controllers instead of being returned as
  // kUnhandled: each has a length the reader can skip.
  explicit EventReader(InputStream& input, bool pass_over_more = false)
      : input_(input), pass_over_more_(pass_over_more) {}

  // Hands the events, one after the other, to `take`, a callable
  // bool(const CmfEvent&) that returns false to stop; reading stops in any
  // case after an event that EndsTheStream. Reading again goes on from the
  // next event. Pass 1 reads every event of the song through it, so it is
  // inlined with `take`, and the place in the input's window and the
  // event's fields stay in registers. The input is brought up to date only
  // when it returns: `take` may ask the reader what it has passed over, but
  // must not read the input.
  template <typename Take>
  [[gnu::always_inline]] void Read(Take&& take);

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
  // than 0): the FM chip then plays channels 11 to 15 (12 to 16 as
  // messages number them) as drums.
  bool rhythm_mode() const { return rhythm_mode_; }

 private:
  static constexpr uint8_t kMetaEvent = 0xFF;
  static constexpr uint8_t kEndOfTrackType = 0x2F;
  static constexpr uint8_t kRhythmModeController = 0x67;
  static constexpr uint8_t kSystemExclusive = 0xF0;
  static constexpr uint8_t kSystemExclusiveEscape = 0xF7;

  class Bytes;
  // What the reader carries from one event to the next.
  struct Place {
    // Taken by every channel event, passed-over ones included; 0 until the
    // first status byte.
    uint8_t running_status = 0;
    // Of the latest event read, passed-over ones too; -1 before the first.
    int64_t offset = -1;
  };

  // Reads the next event to hand on, after the events passed over before
  // it: the one decoder of an event.
  [[gnu::always_inline]] void Decode(Bytes& in, Place& place, CmfEvent& event);
  // Sets every field of `event`.
  static void Set(CmfEvent& event, CmfEvent::Kind kind, int64_t offset,
                  uint64_t delta = 0, uint8_t status = 0, uint8_t number = 0,
                  uint8_t velocity = 0, int64_t after_status = 0) {
    event.kind = kind;
    event.offset = offset;
    event.delta = delta;
    event.status = status;
    event.number = number;
    event.velocity = velocity;
    event.after_status = after_status;
  }

  enum class NumberRead { kComplete, kNoByte, kCutShort };
  // A variable-length number: seven bits a byte, high bit set on all but
  // the last. Any count of bytes is read; the value saturates instead of
  // wrapping, so no run of bytes can bring a huge time back below the
  // limits.
  [[gnu::always_inline]] static NumberRead ReadVariableLength(Bytes& in,
                                                              uint64_t& value);

  // Passes over a length, a variable-length number, and as many bytes.
  [[gnu::always_inline]] static void SkipSized(Bytes& in);

  InputStream& input_;
  const bool pass_over_more_;
  bool rhythm_mode_ = false;
  Place place_;
  PassedOver passed_over_;
};

// The input's unread bytes as the reader takes them: the place is a local
// pointer, handed back to the input when reading stops. At the end of the
// window the input refills it, and once the input has failed every byte is
// 0, as the input itself reads. It holds as little as it can, and its slow
// paths are functions of the input alone, so that no call takes this
// object's address and its fields stay in registers.
class EventReader::Bytes {
 public:
  explicit Bytes(InputStream& input) : input_(input) { Take(ViewOf(input)); }

  uint8_t Next() {
    if (next_ == end_) [[unlikely]] {
      const Refilled refilled = Refill(input_, Used());
      Take(refilled.view);
      return refilled.byte;
    }
    return *next_++;
  }
  // An event's first data byte: `lead`, the byte after its delta time, or
  // when that was its status, the byte after.
  uint8_t NextData(bool lead_was_status, uint8_t lead) {
    return lead_was_status ? Next() : lead;
  }
  // Passes over `count` bytes, failing exactly as reading them would.
  void Skip(uint64_t count) {
    if (count <= static_cast<uint64_t>(end_ - next_)) {
      next_ += count;
      return;
    }
    Take(SkipBeyond(input_, Used(), count));
  }
  // A failed input has no bytes in its window.
  bool failed() const { return next_ == end_ && input_.failed(); }
  // The input's CurrentPosition, while it has not failed.
  int64_t GoodPosition() const {
    assert(!failed());
    return base_ + reinterpret_cast<intptr_t>(next_);
  }
  // Brings the input up to date; this object is not used after.
  void HandBack() { input_.Consume(Used()); }

 private:
  // The input's unread bytes.
  struct View {
    const uint8_t* begin;
    const uint8_t* end;
  };
  struct Refilled {
    uint8_t byte;
    View view;
  };
  static View ViewOf(InputStream& input) {
    const std::span<const uint8_t> bytes = input.Buffered();
    return {bytes.data(), bytes.data() + bytes.size()};
  }
  // After `used` bytes of the window: the next byte, read through the
  // input, and the window after it.
  static Refilled Refill(InputStream& input, size_t used);
  static View SkipBeyond(InputStream& input, size_t used, uint64_t count);

  // The input has not yet taken the bytes read.
  size_t Used() const {
    return static_cast<size_t>(next_ - input_.Buffered().data());
  }
  void Take(const View& view) {
    next_ = view.begin;
    end_ = view.end;
    // Where the input has failed, no position is asked for.
    base_ = input_.CurrentPosition() - reinterpret_cast<intptr_t>(next_);
  }

  InputStream& input_;
  const uint8_t* next_;
  const uint8_t* end_;
  // The file offset of a byte of the window is base_ plus its address.
  intptr_t base_;
};

template <typename Take>
inline void EventReader::Read(Take&& take) {
  Bytes in(input_);
  Place place = place_;
  for (;;) {
    CmfEvent event;
    Decode(in, place, event);
    if (!take(static_cast<const CmfEvent&>(event)) || event.EndsTheStream()) {
      break;
    }
  }
  place_ = place;
  in.HandBack();
}

inline EventReader::NumberRead EventReader::ReadVariableLength(
    Bytes& in, uint64_t& value) {
  uint8_t byte = in.Next();
  if (in.failed()) return NumberRead::kNoByte;
  value = byte & 0x7F;
  while (byte & 0x80) [[unlikely]] {  // most delta times take one byte
      byte = in.Next();
      if (in.failed()) return NumberRead::kCutShort;
      assert(value <= kSaturatedTicks);
      value = std::min(value * 128 + (byte & 0x7F), kSaturatedTicks);
    }
  return NumberRead::kComplete;
}

inline void EventReader::SkipSized(Bytes& in) {
  uint64_t size;
  if (ReadVariableLength(in, size) == NumberRead::kComplete) in.Skip(size);
}

inline void EventReader::Decode(Bytes& in, Place& place, CmfEvent& event) {
  uint64_t delta = 0;
  for (;;) {
    if (in.failed()) {
      // A read of the event before failed; a failure before the first
      // event belongs to the header.
      const bool first = place.offset < 0;
      Set(event, first ? CmfEvent::kEndOfStream : CmfEvent::kCutShort,
          first ? 0 : place.offset);
      return;
    }
    place.offset = in.GoodPosition();
    uint64_t event_delta;
    const NumberRead read = ReadVariableLength(in, event_delta);
    if (read != NumberRead::kComplete) {
      Set(event,
          read == NumberRead::kNoByte ? CmfEvent::kEndOfStream
                                      : CmfEvent::kCutShort,
          place.offset);
      return;
    }
    delta = AddSaturatedTicks(delta, event_delta);

    // A byte below 80h is the first data byte of an event that takes the
    // running status; a read that fails gives 0, which counts as one.
    const uint8_t lead = in.Next();
    const bool has_status = lead >= 0x80;
    const uint8_t status = has_status ? lead : place.running_status;
    if (status < 0xF0) place.running_status = status;
    if ((status & 0xE0) == 0x80) {  // a note off or a note on
      const uint8_t note = in.NextData(has_status, lead);
      const uint8_t velocity = in.Next();
      Set(event,
          status >= 0x90 && velocity != 0 ? CmfEvent::kNoteOn
                                          : CmfEvent::kNoteOff,
          place.offset, delta, status, note, velocity);
      return;
    }
    switch (status >> 4) {
      case 0xC:
        Set(event, CmfEvent::kProgramChange, place.offset, delta, status,
            in.NextData(has_status, lead));
        return;
      case 0xB: {
        const uint8_t controller = in.NextData(has_status, lead);
        const uint8_t value = in.Next();
        if (controller == kRhythmModeController) rhythm_mode_ = value != 0;
        ++passed_over_.controllers;
        continue;
      }
      case 0xD:
        in.NextData(has_status, lead);
        ++passed_over_.channel_pressure;
        continue;
      case 0xA:
      case 0xE:
        if (!pass_over_more_) break;
        in.NextData(has_status, lead);
        in.Next();
        ++(status < 0xB0 ? passed_over_.key_pressure
                         : passed_over_.pitch_bends);
        continue;
      case 0xF:
        if (status == kMetaEvent) {
          if (in.Next() == kEndOfTrackType) {
            // Its size byte is never read.
            Set(event, CmfEvent::kEndOfTrack, place.offset, delta, status);
            return;
          }
          SkipSized(in);
          ++passed_over_.meta_events;
          continue;
        }
        if (pass_over_more_ &&
            (status == kSystemExclusive || status == kSystemExclusiveEscape)) {
          SkipSized(in);
          ++passed_over_.system_exclusive;
          continue;
        }
        break;
      default: break;  // data before any status byte: status 0
    }
    // Nothing after the status byte is read.
    Set(event, CmfEvent::kUnhandled, place.offset, delta, status, 0, 0,
        in.failed() ? -1 : in.GoodPosition() - (has_status ? 0 : 1));
    return;
  }
}

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_EVENT_READER_H_
