#ifndef CMF2INC_SOUND_SONG_RENDERER_H_
#define CMF2INC_SOUND_SONG_RENDERER_H_

// Plays the score through the reference player into the emulator at the
// chip's own rate, so that every note has the chip's exact pitch, and
// converts the sound to the rate asked for: step s of the song at the
// chip's sample round(s * 6 * 49716 / clock), so steps never drift, then
// a ring-out after the end until the sound is silent, for at most three
// seconds.

#include <cstdint>
#include <functional>

#include "score/opl2.h"
#include "score/reference_player.h"
#include "sound/ring_out.h"
#include "sound/sample_sink.h"

namespace cmf2inc {

struct RenderSettings {
  int sample_rate = 44100;
  int ticks_per_second = 0;  // the song's clock; a step lasts 6 ticks
  // The song's repeats from its restarts after it has played once; each
  // follows in the step that would have ended it.
  int64_t loops = 0;
  // Also gets every register write, with its steps (a RegisterLog).
  OplRegisters* register_copy = nullptr;
  // Called after every step, and once more when the tail is done: steps
  // played of the song's steps and the one that ends it.
  std::function<void(int64_t steps_done, int64_t steps_total)> progress;
};

// Counts of samples are of the output's rate.
struct RenderSummary {
  int64_t song_steps = 0;    // the steps before the end, loops and all
  int64_t samples = 0;       // every sample taken by the sink
  int64_t tail_samples = 0;  // of them, after the end
  // Where the chip's output (or the rate conversion's) sat at a 16-bit
  // limit.
  int64_t saturated_samples = 0;
  // A voice still sounded when the longest tail ended: a listing that
  // rings on after its end.
  bool still_sounding = false;
  bool sink_failed = false;  // the sink refused samples: the sound is cut
};

RenderSummary RenderSong(const PlayerInput& input,
                         const RenderSettings& settings, SampleSink& sink);

// The sample at which song step `step` begins.
int64_t StepStartSample(int64_t step, int sample_rate, int ticks_per_second);

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_SONG_RENDERER_H_
