#ifndef CMF2INC_CMF_CONVERSION_RESULT_H_
#define CMF2INC_CMF_CONVERSION_RESULT_H_

#include <array>
#include <bitset>
#include <cstdint>

#include "cmf/note_fate.h"
#include "common/status.h"
#include "score/reference_player.h"
#include "score/score_code.h"

namespace cmf2inc {

// What a fitted listing passes over or cuts off, that the default stops at.
struct FitChanges {
  int64_t key_pressure = 0;
  int64_t pitch_bends = 0;
  int64_t system_exclusive = 0;
  int programs_used = 0;  // distinct instruments of the notes it can carry
  int programs_kept = 0;  // of them, the ones numbered 0 to 14
  // By channel: the notes on a program the song has no record for, which
  // play another's record (InstrumentSources), and those programs.
  std::array<int64_t, kChannelCount> borrowed_notes{};
  std::array<std::bitset<256>, kChannelCount> borrowed_programs{};
  int record_count = 0;    // the song's records
  bool bank_lent = false;  // a bank lent its instruments (--bank)
  int lent_records = 0;    // of the listing's records, those the bank lent
  // The song ends early: its score was full, or an event came after
  // kLastScoreTick. The score ends at `cut_step`, where the listing's end
  // rows stand; `cut_tick` is the first event left out.
  bool cut = false;
  bool cut_for_time = false;
  int32_t cut_step = 0;
  int64_t cut_tick = 0;
  int64_t notes_cut_off = 0;  // note ons from there on
  // Of the drums of rhythm mode it leaves out, those --rhythm would hit.
  int64_t drums_rhythm_keeps = 0;
  uint16_t ticks_per_second = 0;  // the song's clock, to tell times by
};

// What a --rhythm listing made of the song's drums of rhythm mode.
struct RhythmChanges {
  // The song plays drums: the listing has the drums' table and hits; else
  // --rhythm changed nothing and the listing is --fit's.
  bool drums = false;
  // By drum, the notes hit; of them, those at another note than the drum's,
  // and those on another program than the one whose record the drum has.
  std::array<int64_t, kDrumCount> hits{};
  std::array<int64_t, kDrumCount> off_pitch{};
  std::array<int64_t, kDrumCount> other_program{};
  std::array<uint8_t, kDrumCount> notes{};  // each drum's note
  std::array<int, kDrumCount> programs{};   // its record's song program
  // The song's record each drum plays: its program's, or where the song
  // has none for it, the program modulo the song's records, as a CMF player
  // plays it; -1 for a drum the song does not play.
  std::array<int, kDrumCount> records{};
  int record_count = 0;  // the song's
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
    kLoopPastEnd,     // the loop point lies at or after the song's end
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
  // The block that prints each voice, kBlockCount or more for none.
  std::array<uint8_t, kVoiceCount> voice_block{};
  bool fitted = false;  // made with --fit
  FitChanges fit;
  // Not fitted: of the notes lost in no block or for a program of 15 or
  // more, those a fitted listing of the song gives a block and an
  // instrument (all, where the song has a record to lend them).
  int64_t fit_keeps = 0;
  bool rhythm = false;  // made with --rhythm
  RhythmChanges drums;
  // The listing's loop step; -1 for none. kLoopPastEnd: the step asked
  // for, -1 for a time in seconds at a clock of 0, which gives no step.
  int64_t loop_step = -1;
  int32_t end_step = 0;  // the score's length in steps (where it ends)
  // Each start is a voice event of the score, so these stay below the
  // score buffer's size.
  std::array<int, kVoiceCount> notes_started{};
  // By channel, the notes left out, by why: a program of 15 or more (when
  // fitted, a program past the 15 kept), a note of 128 or more, and only
  // when fitted, a program without a record and the drums of rhythm mode.
  std::array<NotesByFate, kChannelCount> left_out{};
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_CONVERSION_RESULT_H_
