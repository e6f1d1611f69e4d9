// The envelope model against the chip: notes that die away by themselves,
// rendered through the emulator, fall as fast as the model says.
#include "report/envelope_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "sound/song_renderer.h"
#include "support/vector_sink.h"

namespace cmf2inc {
namespace {

constexpr int kRate = 44100;

using testing::VectorSink;

// One note of `instrument` on voice 0, keyed on for 3 seconds (a step a
// second).
std::vector<int16_t> RenderNote(const InstrumentRegisters& instrument,
                                int note) {
  const std::vector<InstrumentRegisters> instruments = {instrument};
  const std::vector<uint8_t> block = {0x00, static_cast<uint8_t>(note), 0xD2,
                                      0xFF};
  const std::vector<uint8_t> end = {0xFF};
  PlayerInput input;
  input.instruments = instruments;
  input.blocks = {block, end, end, end};
  RenderSettings settings;
  settings.sample_rate = kRate;
  settings.ticks_per_second = 6;
  VectorSink sink;
  RenderSong(input, settings, sink);
  return sink.taken;
}

// Seconds from the note's onset until the sound stays `decibels` below its
// first peak, measured in windows of 5 ms.
double MeasuredFall(const std::vector<int16_t>& samples, double decibels) {
  constexpr size_t kWindow = kRate / 200;
  std::vector<int> peaks;
  for (size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    int peak = 0;
    for (size_t i = at; i < at + kWindow; ++i) {
      peak = std::max(peak, std::abs(int{samples[i]}));
    }
    peaks.push_back(peak);
  }
  const auto onset = std::find_if(peaks.begin(), peaks.end(),
                                  [](int peak) { return peak > 0; });
  if (onset == peaks.end()) return -1;
  const int top = *std::max_element(onset, std::min(onset + 10, peaks.end()));
  const double floor = top * std::pow(10.0, -decibels / 20);
  auto last_loud = onset;
  for (auto it = onset; it != peaks.end(); ++it) {
    if (*it > floor) last_loud = it;
  }
  return static_cast<double>(last_loud - onset + 1) * kWindow / kRate;
}

TEST(EnvelopeTimingTest, NotesDieAwayAsFastAsTheEmulatorFallsSilent) {
  struct Case {
    uint8_t character;  // carrier 20h: KSR and EG type
    uint8_t attack_decay, sustain_release;
    int note;
  };
  for (const Case& c : {
           Case{0x01, 0xF5, 0x0F, 69},  // release only: SL 0
           Case{0x01, 0xF3, 0x06, 69},
           Case{0x01, 0xF4, 0x47, 57},  // decay to 12 dB, then release
           Case{0x01, 0xF6, 0x24, 45},
           Case{0x11, 0xF2, 0x25, 81},  // the key scales the rates
           Case{0x01, 0xF7, 0xF2, 69},  // decay all the way
       }) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.attack_decay} << " "
                                      << int{c.sustain_release});
    // The modulator silent (3Fh): the carrier alone, a sine.
    const InstrumentRegisters instrument = {
        0x01, c.character,       0x3F, 0x00, 0xF0, c.attack_decay,
        0x0F, c.sustain_release, 0x00, 0x00, 0x00};
    const std::vector<int16_t> samples = RenderNote(instrument, c.note);
    const OperatorParameters carrier = DecodeInstrument(instrument).carrier;
    const OplPitch pitch = PitchOfNote(c.note);
    for (double decibels : {20.0, 40.0}) {
      const double expected = SecondsToFall(carrier, pitch, decibels);
      const double measured = MeasuredFall(samples, decibels);
      EXPECT_NEAR(measured, expected, 0.05 * expected + 0.01)
          << decibels << " dB";
    }
  }
}

TEST(EnvelopeTimingTest, HeldSilentAndAdditiveNotes) {
  constexpr double kForever = std::numeric_limits<double>::infinity();
  const OplPitch a4 = PitchOfNote(69);
  struct Case {
    const char* what;
    InstrumentRegisters registers;
    double seconds;
  };
  // A release of rate 4 at A4 (block 4: Rof 2, effective rate 18) takes the
  // whole range in 512 steps of 2^9 chip samples, 4/6 as long.
  const double release_4 = 512.0 * 512 * 4 / 6 / 49716;
  for (const Case& c : {
           Case{"a sustaining carrier holds",
                {0x01, 0x21, 0x00, 0x00, 0xF0, 0xF0, 0x00, 0x04, 0, 0, 0x00},
                kForever},
           Case{"a carrier that never rises is silent",
                {0x01, 0x01, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x04, 0, 0, 0x00},
                0},
           Case{"only the carrier of an FM voice is heard",
                {0x21, 0x01, 0x00, 0x00, 0xF0, 0xF0, 0x00, 0x04, 0, 0, 0x00},
                release_4},
           Case{"an additive voice sounds while either operator does",
                {0x21, 0x01, 0x00, 0x00, 0xF0, 0xF0, 0x00, 0x04, 0, 0, 0x01},
                kForever},
       }) {
    SCOPED_TRACE(c.what);
    const double seconds = SoundingSeconds(DecodeInstrument(c.registers), a4);
    if (c.seconds == kForever) {
      EXPECT_EQ(seconds, kForever);
    } else {
      EXPECT_NEAR(seconds, c.seconds, 1e-9);
    }
  }
}

}  // namespace
}  // namespace cmf2inc
