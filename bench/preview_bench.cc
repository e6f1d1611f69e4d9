// cmf2inc_preview_bench: the preview's rendering against its floor.
//
//   cmf2inc_preview_bench [--runs N] [--rate HZ] [--dir DIR] NAME=SONG.CMF...
//
// For each song (converted in memory and read back from its listing, as the
// preview plays it), measures three things in lockstep, a second of sound
// of each in turn, so that whatever else the machine does falls on all
// three alike:
//   floor   the emulator producing the song's samples with no register
//           writes, into a buffer that nothing reads
//   chip    the emulator producing them with the song's register writes,
//           replayed from a list at their samples: the chip's own cost of
//           playing the song, which grows with what sounds
//   render  all of the preview's sound: the reference player driving the
//           emulator at the chip's own rate, the mixdown, the conversion
//           to the output's rate, and the WAV written to a file in DIR
//   filter  the report's filter taking the render's samples down to the
//           report's rate (half the rate at 44,100 Hz), into nothing; its
//           time is not the render's
// Then, for each song with a loop point a quarter of the way in (--loop),
// rendered with one loop (the preview's --loops=1), the seam: how many steps
// lie between the last step of the first pass and the first of the second (1:
// no gap and no extra step), the sound's level in the step before the seam and
// in the step after it against the level of the loop's first step in the first
// pass, and the render's time per second of sound against the song played once.
// The floor and the chip run at the output's rate, as the emulator would
// alone, so the render's overhead over them includes the conversion.
// Times are the thread's CPU time (the WAV's writes into the page cache
// are system time); each figure is the median of N runs. It prints the
// render's overhead over both and the real-time factor (seconds of sound
// per second of work).

#include <adplug/nemuopl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/input_source.h"
#include "conversion/conversion.h"
#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "listing/listing_text.h"
#include "score/reference_player.h"
#include "sound/sample_decimator.h"
#include "sound/sample_sink.h"
#include "sound/song_renderer.h"
#include "sound/sound_file_writer.h"

namespace cmf2inc {
namespace {

constexpr size_t kClockField = 12;        // ticks per second, a 16-bit word
constexpr int kChunkFrames = 1024;        // as the renderer asks the emulator
constexpr int kLowestReportRate = 20000;  // as the preview's report

struct Write {
  int64_t sample;  // the sample before which it happens
  int reg;
  uint8_t value;
};

struct Song {
  std::string name;
  int clock = 0;
  ParsedListing listing;
  // The same song with a loop point a quarter of the way in (--loop), or
  // without one when its score cannot take it.
  ParsedListing looped;
};

struct Timing {
  int64_t samples = 0;
  double floor = 0, chip = 0, render = 0, filter = 0;  // seconds
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "cmf2inc_preview_bench: %s\n", message.c_str());
  std::exit(1);
}

std::optional<ParsedListing> Converted(const std::vector<uint8_t>& bytes,
                                       const std::string& path,
                                       const ConversionOptions& options) {
  const std::unique_ptr<Conversion> conversion = Conversion::Create();
  MemorySource source(bytes);
  StringSink sink;
  const ConversionResult result =
      conversion->Run(source, path, ListingStyle(), sink, options);
  if (result.outcome != ConversionResult::kCompleted) return std::nullopt;
  ListingReading reading = ReadListing(sink.text);
  if (!reading.problems.empty()) Fail(path + ": " + reading.problems[0]);
  return std::move(reading.listing);
}

Song LoadSong(const std::string& name, const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  }
  if (file == nullptr || std::ferror(file) || std::fclose(file) != 0 ||
      bytes.size() < kClockField + 2) {
    Fail(path + ": cannot read the song");
  }
  Song song;
  song.name = name;
  song.clock = bytes[kClockField] | bytes[kClockField + 1] << 8;
  if (song.clock == 0) Fail(path + ": the song's clock is 0");

  std::optional<ParsedListing> listing = Converted(bytes, path, {});
  if (!listing) Fail(path + ": the conversion does not complete");
  song.listing = std::move(*listing);
  // A score near the score code's limit may not take a loop point's loads:
  // then it repeats whole.
  const int64_t loop_step = SongSteps(PlayerInputOf(song.listing)) / 4;
  std::optional<ParsedListing> looped = Converted(
      bytes, path,
      {.loop = LoopPoint{.unit = LoopPoint::kStep, .count = loop_step}});
  song.looped = looped ? std::move(*looped) : song.listing;
  return song;
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The player's writes and the samples they come before, as the renderer
// places them, the song repeated `loops` times.
std::vector<Write> RecordWrites(const Song& song, int rate, int64_t loops = 0,
                                const ParsedListing* listing = nullptr) {
  class Recorder : public OplRegisters {
   public:
    void Write(int reg, uint8_t value) override {
      writes.push_back({sample, reg, value});
    }
    int64_t sample = 0;
    std::vector<cmf2inc::Write> writes;
  } recorder;
  const PlayerInput input = PlayerInputOf(listing ? *listing : song.listing);
  ReferencePlayer player(input, recorder, loops);
  player.Start();
  for (int64_t call = 1; !player.Step(); ++call) {
    recorder.sample = StepStartSample(call, rate, song.clock);
  }
  return std::move(recorder.writes);
}

// Keeps every sample of a render.
class KeepingSink : public SampleSink {
 public:
  bool Take(std::span<const int16_t> samples) override {
    kept.insert(kept.end(), samples.begin(), samples.end());
    return true;
  }
  std::vector<int16_t> kept;
};

struct Seam {
  int64_t steps = 0, loop_steps = 0;
  double gap_steps = 0;  // from the last step of pass 1 to the seam's writes
  double before_db = 0, after_db = 0, loop_start_db = 0;
  double once_seconds = 0, looped_seconds = 0;  // render, per sound second
};

// The RMS level of samples [from, from + count), in dB of full scale.
double LevelDb(const std::vector<int16_t>& samples, int64_t from,
               int64_t count) {
  double sum = 0;
  for (int64_t i = from; i < from + count && i < std::ssize(samples); ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
  }
  const double rms = std::sqrt(sum / static_cast<double>(count)) / 32768;
  return rms > 0 ? 20 * std::log10(rms)
                 : -std::numeric_limits<double>::infinity();
}

// The seam of `song`'s listing with a loop point.
Seam MeasureSeam(const Song& song, int rate) {
  const PlayerInput input = PlayerInputOf(song.looped);
  Seam seam;
  seam.steps = SongSteps(input);
  seam.loop_steps = LoopSteps(input);
  // The seam's writes are the first after the first pass's last step.
  const int64_t last_step = StepStartSample(seam.steps - 1, rate, song.clock);
  const int64_t step_samples =
      StepStartSample(seam.steps, rate, song.clock) - last_step;
  for (const Write& write : RecordWrites(song, rate, 1, &song.looped)) {
    if (write.sample > last_step) {
      seam.gap_steps =
          static_cast<double>(write.sample - last_step) / step_samples;
      break;
    }
  }
  RenderSettings settings;
  settings.sample_rate = rate;
  settings.ticks_per_second = song.clock;
  for (const int64_t loops : {0, 1}) {
    settings.loops = loops;
    KeepingSink sink;
    const double start = CpuSeconds();
    RenderSong(input, settings, sink);
    const double per_second =
        (CpuSeconds() - start) / (static_cast<double>(sink.kept.size()) / rate);
    if (loops == 0) {
      seam.once_seconds = per_second;
      continue;
    }
    seam.looped_seconds = per_second;
    const int64_t seam_sample = StepStartSample(seam.steps, rate, song.clock);
    const int64_t loop_sample =
        StepStartSample(seam.steps - seam.loop_steps, rate, song.clock);
    seam.before_db = LevelDb(sink.kept, last_step, step_samples);
    seam.after_db = LevelDb(sink.kept, seam_sample, step_samples);
    seam.loop_start_db = LevelDb(sink.kept, loop_sample, step_samples);
  }
  return seam;
}

// The emulator alone, asked for chunks as the renderer asks it, with the
// writes (none for the floor) made before their samples.
class ChipRun {
 public:
  ChipRun(int rate, const std::vector<Write>& writes)
      : chip_(rate),
        writes_(writes),
        next_(writes_.begin()),
        stereo_(2 * kChunkFrames) {}

  // Produces the samples up to `end`; returns the CPU seconds it took.
  double AdvanceTo(int64_t end) {
    const double start = CpuSeconds();
    while (done_ < end) {
      for (; next_ != writes_.end() && next_->sample <= done_; ++next_) {
        chip_.write(next_->reg, next_->value);
      }
      int64_t until = end;
      if (next_ != writes_.end()) until = std::min(until, next_->sample);
      const int frames =
          static_cast<int>(std::min<int64_t>(until - done_, kChunkFrames));
      chip_.update(stereo_.data(), frames);
      done_ += frames;
    }
    return CpuSeconds() - start;
  }

 private:
  CNemuopl chip_;
  const std::vector<Write>& writes_;
  std::vector<Write>::const_iterator next_;
  std::vector<short> stereo_;
  int64_t done_ = 0;
};

// Takes the render's samples into the WAV and the report's filter and,
// after every second of them, brings the floor and the chip up to the same
// sample.
class Lockstep : public SampleSink {
 public:
  Lockstep(SampleSink& wav, int rate, const std::vector<Write>& writes)
      : wav_(wav),
        slice_(rate),
        floor_(rate, no_writes_),
        chip_(rate, writes),
        filter_(DecimationFactor(rate, kLowestReportRate), filtered_) {}

  bool Take(std::span<const int16_t> samples) override {
    const bool taken = wav_.Take(samples);
    const double start = CpuSeconds();
    filter_.Take(samples);
    filter_seconds += CpuSeconds() - start;
    taken_ += static_cast<int64_t>(samples.size());
    if (taken_ >= next_slice_) {
      Catch();
      next_slice_ += slice_;
    }
    return taken;
  }
  void Catch() {
    floor_seconds += floor_.AdvanceTo(taken_);
    chip_seconds += chip_.AdvanceTo(taken_);
  }
  void FinishFilter() {
    const double start = CpuSeconds();
    filter_.Finish();
    filter_seconds += CpuSeconds() - start;
  }

  double floor_seconds = 0;
  double chip_seconds = 0;
  double filter_seconds = 0;

 private:
  SampleSink& wav_;
  const int64_t slice_;
  const std::vector<Write> no_writes_;
  int64_t taken_ = 0;
  int64_t next_slice_ = 0;
  ChipRun floor_;
  ChipRun chip_;
  DiscardSink filtered_;
  SampleDecimator filter_;
};

// One run of all three; `samples` is the render's length.
Timing TimeOnce(const Song& song, int rate, const std::vector<Write>& writes,
                const std::string& out) {
  const double start = CpuSeconds();
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) Fail(out + ": cannot create");
  std::unique_ptr<SoundFileWriter> wav = SoundFileWriter::OpenWav(fd, rate);
  Lockstep lockstep(*wav, rate, writes);
  RenderSettings settings;
  settings.sample_rate = rate;
  settings.ticks_per_second = song.clock;
  const RenderSummary summary =
      RenderSong(PlayerInputOf(song.listing), settings, lockstep);
  const Status finished = summary.sink_failed ? wav->status() : wav->Finish();
  if (!finished.ok() || close(fd) != 0) {
    Fail(out + ": cannot write the WAV: " + finished.reason());
  }
  Timing timing;
  timing.render = CpuSeconds() - start - lockstep.floor_seconds -
                  lockstep.chip_seconds - lockstep.filter_seconds;
  lockstep.Catch();  // the last second, outside the render's time
  lockstep.FinishFilter();
  timing.samples = summary.samples;
  timing.floor = lockstep.floor_seconds;
  timing.chip = lockstep.chip_seconds;
  timing.filter = lockstep.filter_seconds;
  return timing;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Timing Measure(const Song& song, int rate, int runs, const std::string& dir) {
  const std::string out = dir + "/" + song.name + ".wav";
  const std::vector<Write> writes = RecordWrites(song, rate);
  std::vector<double> floors, chips, renders, filters;
  Timing timing;
  for (int run = 0; run < runs; ++run) {
    const Timing once = TimeOnce(song, rate, writes, out);
    floors.push_back(once.floor);
    chips.push_back(once.chip);
    renders.push_back(once.render);
    filters.push_back(once.filter);
    timing.samples = once.samples;
  }
  unlink(out.c_str());
  timing.floor = Median(floors);
  timing.chip = Median(chips);
  timing.render = Median(renders);
  timing.filter = Median(filters);
  return timing;
}

int Main(int argc, char** argv) {
  int runs = 3;
  int rate = 44100;
  std::string dir = ".";
  std::vector<Song> songs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--runs" || arg == "--rate" || arg == "--dir") &&
        i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--dir") {
        dir = value;
      } else {
        (arg == "--runs" ? runs : rate) = std::atoi(value.c_str());
      }
    } else if (const size_t equals = arg.find('=');
               equals != std::string::npos && equals > 0) {
      songs.push_back(LoadSong(arg.substr(0, equals), arg.substr(equals + 1)));
    } else {
      Fail(
          "usage: cmf2inc_preview_bench [--runs N] [--rate HZ] [--dir DIR] "
          "NAME=SONG.CMF...");
    }
  }
  if (runs < 1 || rate < 1 || songs.empty()) Fail("nothing to measure");

  std::printf(
      "CPU seconds, median of %d runs, %d Hz; overheads of the "
      "render over the floor and over the chip\n\n",
      runs, rate);
  std::printf(
      "| song | steps | sound s | floor s | chip s | render s "
      "| over floor | over chip | real time | filter s |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  double worst = 0;
  for (const Song& song : songs) {
    const Timing t = Measure(song, rate, runs, dir);
    const double sound = static_cast<double>(t.samples) / rate;
    const double over_chip = t.render / t.chip - 1;
    worst = std::max(worst, over_chip);
    std::printf(
        "| %s | %lld | %.1f | %.3f | %.3f | %.3f | %+.1f %% "
        "| %+.1f %% | %.0fx | %.3f |\n",
        song.name.c_str(),
        static_cast<long long>(SongSteps(PlayerInputOf(song.listing))), sound,
        t.floor, t.chip, t.render, 100 * (t.render / t.floor - 1),
        100 * over_chip, sound / t.render, t.filter);
    std::fflush(stdout);
  }
  std::printf(
      "\nplayer, rate conversion and file writing: at most %+.1f %% "
      "over the chip "
      "(%s: at most 10 %%)\n",
      100 * worst, worst <= 0.10 ? "met" : "MISSED");

  std::printf(
      "\nthe seam of one loop (--loop at a quarter of the song, --loops=1): "
      "steps from the first pass's last "
      "step to the second pass's first writes, levels (RMS, dB of full "
      "scale) of the step before the seam, the step after it and the "
      "loop's first step in the first pass, and CPU seconds of render per "
      "second of sound, once and looped\n\n");
  std::printf(
      "| song | steps | loop steps | seam in steps | before dB | after dB "
      "| loop's start dB | once s/s | looped s/s |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  bool seamless = true;
  for (const Song& song : songs) {
    const Seam seam = MeasureSeam(song, rate);
    seamless = seamless && seam.gap_steps == 1;
    std::printf(
        "| %s | %lld | %lld | %.2f | %.1f | %.1f | %.1f | %.4f | %.4f |\n",
        song.name.c_str(), static_cast<long long>(seam.steps),
        static_cast<long long>(seam.loop_steps), seam.gap_steps, seam.before_db,
        seam.after_db, seam.loop_start_db, seam.once_seconds,
        seam.looped_seconds);
    std::fflush(stdout);
  }
  std::printf("\nthe seams: %s\n",
              seamless ? "one step each, no gap and no extra step"
                       : "NOT one step each");
  return 0;
}

}  // namespace
}  // namespace cmf2inc

int main(int argc, char** argv) { return cmf2inc::Main(argc, argv); }
