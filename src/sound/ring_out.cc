#include "sound/ring_out.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <span>
#include <vector>

namespace cmf2inc {
namespace {

constexpr size_t kBufferSamples = 4096;

}  // namespace

RingOutResult RingOut(OplEmulator& chip, int sample_rate, int64_t margin,
                      SampleSink& sink) {
  assert(sample_rate > 0 && margin >= 0);
  const int64_t silence_wanted =
      std::max<int64_t>(1,
                        int64_t{sample_rate} * kSilentTailMilliseconds / 1000) +
      margin;
  const int64_t longest =
      int64_t{sample_rate} * kLongestTailMilliseconds / 1000;
  std::vector<int16_t> buffer(kBufferSamples);
  RingOutResult result;
  int64_t silent_run = 0;
  while (result.samples < longest && !result.silent) {
    const auto n = static_cast<size_t>(std::min<int64_t>(
        longest - result.samples, static_cast<int64_t>(buffer.size())));
    const std::span<int16_t> samples(buffer.data(), n);
    chip.Generate(samples);
    size_t keep = n;
    for (size_t i = 0; i < n; ++i) {
      silent_run = std::abs(samples[i]) <= kSilenceLevel ? silent_run + 1 : 0;
      if (silent_run == silence_wanted) {
        keep = i + 1;
        result.silent = true;
        break;
      }
    }
    if (!sink.Take(samples.first(keep))) {
      result.sink_failed = true;
      return result;
    }
    result.samples += static_cast<int64_t>(keep);
  }
  return result;
}

}  // namespace cmf2inc
