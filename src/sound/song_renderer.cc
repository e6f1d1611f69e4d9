#include "sound/song_renderer.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <span>
#include <vector>

#include "sound/opl_emulator.h"

namespace cmf2inc {
namespace {

constexpr size_t kBufferSamples = 4096;

// The emulator, and a copy of every write where one is wanted.
class RegisterTee : public OplRegisters {
 public:
  RegisterTee(OplRegisters& chip, OplRegisters* copy)
      : chip_(chip), copy_(copy) {}
  void BeginStep(int64_t step) override {
    if (copy_ != nullptr) copy_->BeginStep(step);
  }
  void Write(int reg, uint8_t value) override {
    chip_.Write(reg, value);
    if (copy_ != nullptr) copy_->Write(reg, value);
  }

 private:
  OplRegisters& chip_;
  OplRegisters* copy_;
};

class Renderer {
 public:
  Renderer(const PlayerInput& input, const RenderSettings& settings,
           SampleSink& sink)
      : settings_(settings),
        sink_(sink),
        chip_(settings.sample_rate),
        tee_(chip_, settings.register_copy),
        player_(input, tee_),
        buffer_(kBufferSamples) {
    summary_.song_steps = SongSteps(input);
  }

  RenderSummary Render() {
    const int64_t calls = summary_.song_steps + 1;  // the last one ends it
    player_.Start();
    for (int64_t call = 1;; ++call) {
      const bool ended = player_.Step();
      Progress(call, calls);
      if (ended) break;
      // Call `call` played song step call - 1; the next one plays `call`.
      const int64_t next = StepStartSample(call, settings_.sample_rate,
                                           settings_.ticks_per_second);
      if (!Emit(next - summary_.samples)) return summary_;
    }
    assert(player_.all_voices_off());
    Tail();
    Progress(calls, calls);
    summary_.saturated_samples = chip_.saturated_samples();
    return summary_;
  }

 private:
  void Progress(int64_t done, int64_t total) {
    if (settings_.progress) settings_.progress(done, total);
  }

  // The next `count` samples go to the sink.
  bool Emit(int64_t count) {
    while (count > 0) {
      const size_t n = static_cast<size_t>(
          std::min<int64_t>(count, static_cast<int64_t>(buffer_.size())));
      const std::span<int16_t> samples(buffer_.data(), n);
      chip_.Generate(samples);
      if (!Take(samples)) return false;
      count -= static_cast<int64_t>(n);
    }
    return true;
  }

  bool Take(std::span<const int16_t> samples) {
    if (!sink_.Take(samples)) {
      summary_.sink_failed = true;
      return false;
    }
    summary_.samples += static_cast<int64_t>(samples.size());
    return true;
  }

  // Ends after kSilentTailMilliseconds of silence, or at the longest tail.
  void Tail() {
    const int64_t rate = settings_.sample_rate;
    const int64_t silence_wanted =
        std::max<int64_t>(1, rate * kSilentTailMilliseconds / 1000);
    const int64_t longest = rate * kLongestTailMilliseconds / 1000;
    int64_t silent_run = 0;
    while (summary_.tail_samples < longest) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(
          longest - summary_.tail_samples,
          static_cast<int64_t>(buffer_.size())));
      std::span<int16_t> samples(buffer_.data(), n);
      chip_.Generate(samples);
      size_t keep = n;
      for (size_t i = 0; i < n; ++i) {
        silent_run = std::abs(samples[i]) <= kSilenceLevel ? silent_run + 1 : 0;
        if (silent_run == silence_wanted) {
          keep = i + 1;
          break;
        }
      }
      if (!Take(samples.first(keep))) return;
      summary_.tail_samples += static_cast<int64_t>(keep);
      if (silent_run == silence_wanted) return;
    }
  }

  const RenderSettings& settings_;
  SampleSink& sink_;
  OplEmulator chip_;
  RegisterTee tee_;
  ReferencePlayer player_;
  std::vector<int16_t> buffer_;
  RenderSummary summary_;
};

}  // namespace

int64_t StepStartSample(int64_t step, int sample_rate, int ticks_per_second) {
  assert(step >= 0 && sample_rate > 0 && ticks_per_second > 0);
  // Rounded to the nearest sample, exactly: no error adds up over steps.
  const int64_t scaled = 2 * step * kTicksPerStep * sample_rate;
  return (scaled + ticks_per_second) / (2 * int64_t{ticks_per_second});
}

RenderSummary RenderSong(const PlayerInput& input,
                         const RenderSettings& settings, SampleSink& sink) {
  assert(settings.sample_rate > 0 && settings.ticks_per_second > 0);
  return Renderer(input, settings, sink).Render();
}

}  // namespace cmf2inc
