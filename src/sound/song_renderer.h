#ifndef CMF2INC_SOUND_SONG_RENDERER_H_
#define CMF2INC_SOUND_SONG_RENDERER_H_

// Plays the score through the reference player into the emulator and hands
// the sound on: step s of the song at sample round(s * 6 * rate / clock),
// so steps never drift, then a tail after the end that lets the released
// notes ring out until the sound is silent, for at most three seconds.

#include <cstdint>
#include <functional>

#include "score/opl2.h"
#include "score/reference_player.h"
#include "sound/sample_sink.h"

namespace cmf2inc {

// Samples at or below this magnitude are silent. It lies above the floor a
// chip leaves when every envelope has died away (-1 per sounding operator,
// down to -18 with nine additive voices) and 60 dB below full scale.
inline constexpr int kSilenceLevel = 32;
// The tail ends after this much silence.
inline constexpr int kSilentTailMilliseconds = 10;
inline constexpr int kLongestTailMilliseconds = 3000;

struct RenderSettings {
  int sample_rate = 44100;
  int ticks_per_second = 0;  // the song's clock; a step lasts 6 ticks
  // Also gets every register write, with its steps (a RegisterLog).
  OplRegisters* register_copy = nullptr;
  // Called after every step, and once more when the tail is done: steps
  // played of the song's steps and the one that ends it.
  std::function<void(int64_t steps_done, int64_t steps_total)> progress;
};

struct RenderSummary {
  int64_t song_steps = 0;        // the steps before the end
  int64_t samples = 0;           // every sample taken by the sink
  int64_t tail_samples = 0;      // of them, after the end
  int64_t saturated_samples = 0;
  bool sink_failed = false;  // the sink refused samples: the sound is cut
};

RenderSummary RenderSong(const PlayerInput& input,
                         const RenderSettings& settings, SampleSink& sink);

// The sample at which song step `step` begins.
int64_t StepStartSample(int64_t step, int sample_rate, int ticks_per_second);

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_SONG_RENDERER_H_
