#ifndef CMF2INC_CMF_CONVERSION_RESULT_H_
#define CMF2INC_CMF_CONVERSION_RESULT_H_

#include <array>
#include <cstdint>

#include "common/status.h"
#include "score/score_code.h"

namespace cmf2inc {

// Notes of one channel that no VoiceEvent can carry.
struct LeftOutNotes {
  int64_t unloadable_program = 0;  // program 15 or more
  int64_t note_out_of_range = 0;   // note byte 128 or more
};

// What one run came to: filled by the translator, the conversion around it
// and read by the report.
struct ConversionResult {
  enum Outcome {
    kCompleted,       // the whole listing was written
    kNotASong,        // the file does not begin with "CTMF"
    kUnhandledEvent,  // an event the score code has no use for
    kScoreFull,       // the score would pass the score buffer
    kTimeLimit,       // an event after kLastScoreTick
    kReadError,       // `failure` says why
    kWriteError,      // `failure` says why
  };
  Outcome outcome = kCompleted;

  // Where the song stopped (kUnhandledEvent, kScoreFull, kTimeLimit). For
  // an unhandled event `offset` is the input's position just after its
  // status byte (-1 once the input has failed); otherwise it is the file
  // offset of the event's delta time. `tick` is the event's time.
  int64_t offset = 0;
  int64_t tick = 0;
  // kUnhandledEvent: its status (0 for data before any status byte) and the
  // steps of the wait already written for it.
  int status = 0;
  int32_t step_count = 0;

  Status failure;  // kReadError, kWriteError

  // What a completed run could not carry, or carries only in part.
  bool ended_inside_header = false;  // zeros were read in its place
  bool ended_inside_event = false;   // likewise
  std::array<uint8_t, kVoiceCount> voice_program{};  // final programs
  // Each start is a voice event of the score, so these stay below the
  // score buffer's size.
  std::array<int, kVoiceCount> notes_started{};
  std::array<LeftOutNotes, kChannelCount> left_out{};
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_CONVERSION_RESULT_H_
