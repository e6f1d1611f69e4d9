#ifndef CMF2INC_CMF_EVENT_TRANSLATOR_H_
#define CMF2INC_CMF_EVENT_TRANSLATOR_H_

#include <cstdint>

#include "cmf/input_stream.h"
#include "cmf/voice_allocator.h"
#include "score/score_buffer.h"

namespace cmf2inc {

// How pass 1 ended.
struct PassOneResult {
  enum Kind {
    kScoreComplete,   // the score ends with EndOfScore
    kUnhandledEvent,  // a status the score code has no use for
    kScoreFull,       // the score would pass ScoreBuffer::kCapacity bytes
    kTimeLimit,       // an event at or past VoiceAllocator::kBusyTime
  };
  Kind kind = kScoreComplete;

  // kUnhandledEvent: what the diagnostic reports.
  int status = 0;
  int64_t position = 0;  // input offset after the status byte, -1 if failed
  int32_t event_time = 0;
  int32_t step_count = 0;

  // kScoreFull and kTimeLimit: where the song outgrew the score code.
  int64_t event_offset = 0;  // file offset of the event's delta time
  int64_t tick = 0;          // its time, saturated for huge deltas

  // The stream ended inside an event rather than where a delta time begins.
  bool ended_inside_event = false;
};

// Pass 1: reads the event stream from the input's position to its end and
// codes it into the score, placing notes through the voice allocator.
PassOneResult TranslateEvents(InputStream& input, VoiceAllocator& voices,
                              ScoreBuffer& score);

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_EVENT_TRANSLATOR_H_
