#ifndef CMF2INC_SOUND_RING_OUT_H_
#define CMF2INC_SOUND_RING_OUT_H_

// The sound after a song's end: the chip plays on until it has been silent
// for a while, or for three seconds at the most. A chip still sounding
// then has a voice that rings on.

#include <cstdint>

#include "sound/opl_emulator.h"
#include "sound/sample_sink.h"

namespace cmf2inc {

// Samples at or below this magnitude are silent. It lies above the floor a
// chip leaves when every envelope has died away (-1 per sounding operator,
// down to -18 with nine additive voices) and 60 dB below full scale.
inline constexpr int kSilenceLevel = 32;
// The ring-out ends after this much silence.
inline constexpr int kSilentTailMilliseconds = 10;
inline constexpr int kLongestTailMilliseconds = 3000;

struct RingOutResult {
  int64_t samples = 0;       // taken by the sink
  bool silent = false;       // it ended on silence: no voice rings on
  bool sink_failed = false;  // the sink refused samples: it stopped there
};

// `chip` runs at `sample_rate`; its samples go to `sink`, the last of them
// the silence that ends the ring-out: kSilentTailMilliseconds of it and
// `margin` samples more (for a filter after the sink that smears the sound
// into the silence).
RingOutResult RingOut(OplEmulator& chip, int sample_rate, int64_t margin,
                      SampleSink& sink);

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_RING_OUT_H_
