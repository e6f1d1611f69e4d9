#include "sound/song_renderer.h"

#include <algorithm>
#include <cassert>
#include <span>
#include <vector>

#include "score/song_length.h"
#include "sound/opl_emulator.h"
#include "sound/rate_converter.h"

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

// The caller's sink, counting what it takes and noting a refusal.
class CountingSink : public SampleSink {
 public:
  CountingSink(SampleSink& sink, RenderSummary& summary)
      : sink_(sink), summary_(summary) {}
  bool Take(std::span<const int16_t> samples) override {
    if (!sink_.Take(samples)) {
      summary_.sink_failed = true;
      return false;
    }
    summary_.samples += static_cast<int64_t>(samples.size());
    return true;
  }

 private:
  SampleSink& sink_;
  RenderSummary& summary_;
};

class Renderer {
 public:
  Renderer(const PlayerInput& input, const RenderSettings& settings,
           SampleSink& sink)
      : settings_(settings),
        output_(sink, summary_),
        converter_(kChipRate, settings.sample_rate, output_),
        chip_(kChipRate),
        tee_(chip_, settings.register_copy),
        player_(input, tee_, settings.loops),
        buffer_(kBufferSamples) {
    summary_.song_steps = PlayedSteps(input, settings.loops);
  }

  RenderSummary Render() {
    const int64_t calls = summary_.song_steps + 1;  // the last one ends it
    player_.Start();
    int64_t chip_samples = 0;
    for (int64_t call = 1;; ++call) {
      const bool ended = player_.Step();
      Progress(call, calls);
      if (ended) break;
      // Call `call` played song step call - 1; the next one plays `call`.
      const int64_t next =
          StepStartSample(call, kChipRate, settings_.ticks_per_second);
      if (!Emit(next - chip_samples)) return summary_;
      chip_samples = next;
    }
    assert(player_.all_voices_off());
    const RingOutResult tail =
        RingOut(chip_, kChipRate,
                RateConverter::InputReach(kChipRate, settings_.sample_rate),
                converter_);
    if (tail.sink_failed || !converter_.Finish()) return summary_;
    Progress(calls, calls);
    summary_.tail_samples =
        summary_.samples - StepStartSample(summary_.song_steps,
                                           settings_.sample_rate,
                                           settings_.ticks_per_second);
    summary_.still_sounding = !tail.silent;
    summary_.saturated_samples =
        OutputSamples(chip_.saturated_samples()) + converter_.clipped_samples();
    return summary_;
  }

 private:
  void Progress(int64_t done, int64_t total) {
    if (settings_.progress) settings_.progress(done, total);
  }

  // The output rate's count of `chip_samples` samples of the chip's.
  int64_t OutputSamples(int64_t chip_samples) const {
    return (2 * chip_samples * settings_.sample_rate + kChipRate) /
           (2 * int64_t{kChipRate});
  }

  // The chip's next `count` samples go to the rate conversion.
  bool Emit(int64_t count) {
    while (count > 0) {
      const size_t n = static_cast<size_t>(
          std::min<int64_t>(count, static_cast<int64_t>(buffer_.size())));
      const std::span<int16_t> samples(buffer_.data(), n);
      chip_.Generate(samples);
      if (!converter_.Take(samples)) return false;
      count -= static_cast<int64_t>(n);
    }
    return true;
  }

  const RenderSettings& settings_;
  RenderSummary summary_;
  CountingSink output_;
  RateConverter converter_;
  OplEmulator chip_;
  RegisterTee tee_;
  ReferencePlayer player_;
  std::vector<int16_t> buffer_;
};

}  // namespace

int64_t StepStartSample(int64_t step, int sample_rate, int ticks_per_second) {
  return StepStart(step, sample_rate, ticks_per_second);
}

RenderSummary RenderSong(const PlayerInput& input,
                         const RenderSettings& settings, SampleSink& sink) {
  assert(settings.sample_rate > 0 && settings.ticks_per_second > 0);
  return Renderer(input, settings, sink).Render();
}

}  // namespace cmf2inc
