#ifndef CMF2INC_CMF_EVENT_READER_H_
#define CMF2INC_CMF_EVENT_READER_H_

#include <cassert>
#include <cstdint>

#include "cmf/input_stream.h"

namespace cmf2inc {

// One event of the CMF event stream that the score has to act on.
// Controllers, channel pressure and meta events other than the end of the
// track are passed over by the reader; their delta times go to the next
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

// Reads the event stream from the input's position, event by event.
class EventReader {
 public:
  explicit EventReader(InputStream& input) : input_(input) {}

  CmfEvent Next();

  // What was passed over so far.
  struct PassedOver {
    int controllers = 0;
    int channel_pressure = 0;
    int meta_events = 0;
  };
  const PassedOver& passed_over() const { return passed_over_; }

 private:
  InputStream& input_;
  // Taken by every channel event, passed-over ones included; 0 until the
  // first status byte.
  uint8_t running_status_ = 0;
  bool first_event_ = true;
  int64_t offset_ = 0;
  PassedOver passed_over_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_EVENT_READER_H_
