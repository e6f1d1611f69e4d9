#include "command_line/preview_command_line.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command_line/option_parser.h"
#include "command_line/program_run.h"
#include "conversion/conversion.h"
#include "conversion/run_report.h"
#include "files/output_file.h"
#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "report/report.h"
#include "score/register_log.h"
#include "sound/sample_decimator.h"
#include "sound/song_renderer.h"
#include "sound/sound_file_writer.h"

namespace cmf2inc {
namespace {

constexpr std::string_view kProgram = "cmf2inc-preview";
constexpr std::string_view kUsage =
    "usage: cmf2inc-preview [OPTION]... SONG.CMF [OUT.WAV]  "
    "(cmf2inc-preview --help lists the options)\n";
constexpr std::string_view kHelp =
    "Usage: cmf2inc-preview [OPTION]... SONG.CMF [OUT.WAV]\n"
    "Convert a Creative Music File song as cmf2inc does, play its listing\n"
    "through the reference player into an emulated OPL2 chip, and write the\n"
    "sound as a 16-bit mono WAV file: hear what the listing holds before you\n"
    "build a program around it.\n"
    "\n"
    "A step of the score lasts 6 ticks of the song's clock. After the song,\n"
    "the sound rings out until it is silent, for 3 seconds at the most.\n"
    "\n"
    "Options:\n"
    "  -r, --rate=HZ               samples per second (default 44100)\n"
    "  -t, --ticks-per-second=N    play at N ticks per second, not the song's\n"
    "      --registers=FILE        also log every register write of the player\n"
    "      --report=FILE           also write an HTML report of the conversion\n"
    "      --fit                   play the listing made with cmf2inc --fit\n"
    "      --releases              play the listing made with cmf2inc --releases\n"
    "      --strict                make every warning an error (exit 65)\n"
    "  -h, --help                  print this help and exit\n"
    "  -V, --version               print the version and exit\n"
    "\n"
    "At least one of OUT.WAV, --registers and --report is needed. The\n"
    "register log has one line per write, STEP REGISTER VALUE in hexadecimal,\n"
    "step 0 being start-up.\n"
    "\n"
    "Exit status, as cmf2inc's: 0 done; 1 an event the score code cannot\n"
    "carry; 64 a usage mistake; 65 not converted (not a song, too long, a\n"
    "clock of 0, or a warning with --strict); 66 the song cannot be read;\n"
    "73 an output cannot be created; 74 a read or write error; 203 out of\n"
    "memory.\n";

enum OptionId {
  kHelpOption,
  kVersionOption,
  kRate,
  kTicksPerSecond,
  kRegisters,
  kReport,
  kFit,
  kReleases,
  kStrict,
};

constexpr OptionDefinition kOptions[] = {
    {kHelpOption, 'h', "help", false},
    {kVersionOption, 'V', "version", false},
    {kRate, 'r', "rate", true},
    {kTicksPerSecond, 't', "ticks-per-second", true},
    {kRegisters, '\0', "registers", true},
    {kReport, '\0', "report", true},
    {kFit, '\0', "fit", false},
    {kReleases, '\0', "releases", false},
    {kStrict, '\0', "strict", false},
};

// The report's sound: the WAV's samples at a rate of 20,000 Hz or more
// (22,050 Hz from the default 44,100), in Vorbis of a low quality, keep the
// largest score's page within 16 MB.
constexpr int kLowestReportRate = 20000;
constexpr double kReportSoundQuality = 0.1;

constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 192000;
constexpr int kHighestClock = 65535;

struct Settings {
  bool help = false;
  bool version = false;
  std::string song;
  std::optional<std::string> wav;  // "-" is standard output
  std::optional<std::string> registers;
  std::optional<std::string> report;
  int rate = 44100;
  std::optional<int> ticks_per_second;
  bool releases = false;
  bool fit = false;
  bool strict = false;
};

// A whole number from `lowest` to `highest`, or nothing.
std::optional<int> NumberIn(std::string_view text, int lowest, int highest) {
  int value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

std::string ReadSettings(std::span<char* const> arguments,
                         Settings& settings) {
  const ParsedArguments parsed = ParseArguments(arguments, kOptions);
  if (!parsed.error.empty()) return parsed.error;
  for (const ParsedOption& option : parsed.options) {
    switch (option.id) {
      case kHelpOption:
        settings.help = true;
        break;
      case kVersionOption:
        settings.version = true;
        break;
      case kRate:
        if (const auto rate = NumberIn(option.value, kLowestRate,
                                       kHighestRate)) {
          settings.rate = *rate;
        } else {
          return option.name + ": '" + option.value +
                 "' is not a rate from 8000 to 192000";
        }
        break;
      case kTicksPerSecond:
        settings.ticks_per_second =
            NumberIn(option.value, 1, kHighestClock);
        if (!settings.ticks_per_second) {
          return option.name + ": '" + option.value +
                 "' is not a clock from 1 to 65535";
        }
        break;
      case kRegisters:
        settings.registers = option.value;
        break;
      case kReport:
        settings.report = option.value;
        break;
      case kFit:
        settings.fit = true;
        break;
      case kReleases:
        settings.releases = true;
        break;
      case kStrict:
        settings.strict = true;
        break;
    }
  }
  if (settings.help || settings.version) return "";
  if (std::string mistake =
          ReadSongAndOutput(parsed.operands, settings.song, settings.wav);
      !mistake.empty()) {
    return mistake;
  }
  if (!settings.wav && !settings.registers && !settings.report) {
    return "nothing to write: give OUT.WAV, --registers=FILE or "
           "--report=FILE";
  }
  // Two outputs under one name would replace each other.
  const std::optional<std::string>* names[] = {
      &settings.wav, &settings.registers, &settings.report};
  for (size_t a = 0; a < 3; ++a) {
    for (size_t b = a + 1; b < 3; ++b) {
      if (*names[a] && *names[b] && **names[a] == **names[b]) {
        return "two outputs are named '" + **names[a] + "'";
      }
    }
  }
  return "";
}

// A bar on standard error while it is a terminal; nothing otherwise.
class ProgressBar {
 public:
  ProgressBar() : shown_(isatty(STDERR_FILENO) == 1) {}
  ~ProgressBar() { Clear(); }

  void Show(int64_t done, int64_t total) {
    if (!shown_ || total <= 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == last_percent_) return;
    last_percent_ = percent;
    std::string bar = "\r[";
    for (int i = 0; i < kWidth; ++i) {
      bar += i < percent * kWidth / 100 ? '#' : '.';
    }
    bar += "] " + std::to_string(percent) + "%";
    PrintText(stderr, bar);
  }
  void Clear() {
    if (!shown_ || last_percent_ < 0) return;
    PrintText(stderr, "\r" + std::string(kWidth + 8, ' ') + "\r");
    last_percent_ = -1;
  }

 private:
  static constexpr int kWidth = 40;
  const bool shown_;
  int last_percent_ = -1;
};

// The outputs of a run, each replaced only once the whole run has worked.
struct Outputs {
  OutputFile wav;
  OutputFile registers;
  OutputFile report;

  void Abandon() {
    wav.Abandon();
    registers.Abandon();
    report.Abandon();
  }
};

int OpenOutput(OutputFile& output, const std::string& name, const Song& song,
               std::string_view what) {
  if (const OutputFile::OpenError error =
          output.Open(name == "-" ? "" : name, song.source.status())) {
    return Fail(kProgram, output.display_name(), error.Reason(what),
                kExitCannotCreate);
  }
  return 0;
}

int WriteAll(OutputFile& output, const std::string& text) {
  if (const int error = output.Write(text.data(), text.size()); error != 0) {
    return Fail(kProgram, output.display_name(), std::strerror(error),
                kExitInputOutput);
  }
  return 0;
}

int CommitOutput(OutputFile& output) {
  if (const OutputFile::CommitError commit = output.Commit();
      commit.error != 0) {
    return Fail(kProgram, output.display_name(), std::strerror(commit.error),
                commit.renaming ? kExitCannotCreate : kExitInputOutput);
  }
  return 0;
}

std::string SaturationWarning(const RenderSummary& summary, int rate) {
  const double seconds = static_cast<double>(summary.saturated_samples) /
                         rate;
  char text[160];
  std::snprintf(text, sizeof text,
                "the sound saturates in %lld samples (%.2f s in all): the "
                "voices sum past what 16 bits hold",
                static_cast<long long>(summary.saturated_samples), seconds);
  return text;
}

int Preview(const Settings& settings) {
  const std::unique_ptr<Conversion> conversion = Conversion::Create();
  if (!conversion) {
    PrintText(stdout,
              "cmf2inc-preview: not enough memory for the conversion "
              "buffers\n");
    return kExitNoMemory;
  }
  conversion->KeepSongNotes(settings.report.has_value());

  Song song;
  song.argument = settings.song;
  if (const int error = OpenSong(song); error != 0) {
    return Fail(kProgram, song.name, std::strerror(error), kExitNoInput);
  }
  Outputs outputs;
  if (settings.wav) {
    if (const int status = OpenOutput(outputs.wav, *settings.wav, song, "WAV")) {
      return status;
    }
  }
  if (settings.registers) {
    if (const int status = OpenOutput(outputs.registers, *settings.registers,
                                      song, "register log")) {
      return status;
    }
  }
  if (settings.report) {
    if (const int status =
            OpenOutput(outputs.report, *settings.report, song, "report")) {
      return status;
    }
  }

  // The listing cmf2inc would write, read back as an assembler would take
  // it: what plays is what the listing holds.
  StringSink listing_text;
  ListingStyle style;
  style.releases = settings.releases;
  const ConversionResult result =
      conversion->Run(song.source, song.argument, style, listing_text,
                      {.fit = settings.fit});
  if (result.outcome != ConversionResult::kCompleted) {
    outputs.Abandon();
    return ReportStop(kProgram, song, result);
  }
  std::vector<std::string> warnings =
      Warnings(result, conversion->figures(), style.symbols);
  if (settings.strict && !warnings.empty()) {
    outputs.Abandon();
    return RefuseWarnings(kProgram, song, warnings);
  }
  const int ticks_per_second =
      settings.ticks_per_second.value_or(conversion->header().ticks_per_second);
  if (ticks_per_second == 0) {
    outputs.Abandon();
    return Fail(kProgram, song.name,
                "the song's clock is 0 ticks per second, so it cannot be "
                "played; give --ticks-per-second",
                kExitNotConverted);
  }
  const ListingReading reading = ReadListing(listing_text.text, style);
  assert(reading.problems.empty());
  // The report compares it with the listing made the other way, with or
  // without releases.
  ListingStyle other_style = style;
  other_style.releases = !style.releases;
  StringSink other_text;
  if (settings.report) {
    conversion->PrintAgain(song.argument, other_style, other_text);
  }
  const ListingReading other_reading =
      settings.report ? ReadListing(other_text.text, other_style)
                      : ListingReading();
  const PlayerInput input = PlayerInputOf(reading.listing);

  std::unique_ptr<SoundFileWriter> wav;
  if (settings.wav) {
    wav = SoundFileWriter::OpenWav(outputs.wav.descriptor(), settings.rate);
  }
  std::unique_ptr<SoundFileWriter> report_sound;
  std::optional<SampleDecimator> report_rate;
  if (settings.report) {
    const int factor = DecimationFactor(settings.rate, kLowestReportRate);
    report_sound = SoundFileWriter::OpenOggVorbis(settings.rate / factor,
                                                  kReportSoundQuality);
    report_rate.emplace(factor, *report_sound);
  }
  // Rendering without a sound file still plays every step, for the log.
  class Discard : public SampleSink {
    bool Take(std::span<const int16_t>) override { return true; }
  } discard;
  // The report's sound failing stops nothing: the page goes without it.
  class NeverRefusing : public SampleSink {
   public:
    explicit NeverRefusing(SampleSink* sink) : sink_(sink) {}
    bool Take(std::span<const int16_t> samples) override {
      if (sink_ != nullptr) sink_->Take(samples);
      return true;
    }

   private:
    SampleSink* sink_;
  } report_samples(report_rate ? &*report_rate : nullptr);
  SampleSink& first = wav ? static_cast<SampleSink&>(*wav) : discard;
  SplitSink both(first, report_samples);

  RegisterLog log;
  ProgressBar progress;
  RenderSettings render;
  render.sample_rate = settings.rate;
  render.ticks_per_second = ticks_per_second;
  if (settings.registers) render.register_copy = &log;
  render.progress = [&progress](int64_t done, int64_t total) {
    progress.Show(done, total);
  };
  const RenderSummary summary = RenderSong(input, render, both);
  progress.Clear();

  if (wav) {
    const bool written = !summary.sink_failed && wav->Finish();
    if (!written) {
      outputs.Abandon();
      const int error = wav->system_error();
      return Fail(kProgram, outputs.wav.display_name(),
                  error != 0 ? std::strerror(error) : wav->error(),
                  kExitInputOutput);
    }
    outputs.wav.WroteThroughDescriptor(
        lseek(outputs.wav.descriptor(), 0, SEEK_CUR));
  }
  if (summary.saturated_samples > 0) {
    warnings.push_back(SaturationWarning(summary, settings.rate));
    if (settings.strict) {
      outputs.Abandon();
      return RefuseWarnings(kProgram, song, {warnings.back()});
    }
  }
  if (settings.registers) {
    if (const int status = WriteAll(outputs.registers, log.text())) {
      outputs.Abandon();
      return status;
    }
  }
  if (settings.report) {
    const bool filtered = report_rate->Finish();
    const bool sound = report_sound->Finish() && filtered;
    const std::span<const uint8_t> audio =
        sound ? std::span<const uint8_t>(report_sound->bytes())
              : std::span<const uint8_t>();
    const std::string html = ReportHtml(
        {.song_name = song.name,
         .header = conversion->header(),
         .ticks_per_second = ticks_per_second,
         .notes = conversion->song_notes(),
         .listing = reading.listing,
         .other_listing = other_reading.listing,
         .releases = settings.releases,
         .fitted = settings.fit,
         .figures = conversion->figures(),
         .warnings = warnings,
         .audio = audio,
         .sound_seconds = static_cast<double>(summary.samples) /
                          settings.rate});
    if (const int status = WriteAll(outputs.report, html)) {
      outputs.Abandon();
      return status;
    }
  }

  for (OutputFile* output :
       {&outputs.wav, &outputs.registers, &outputs.report}) {
    if (const int status = CommitOutput(*output)) {
      outputs.Abandon();
      return status;
    }
  }
  PrintWarnings(kProgram, song, warnings);
  return kExitCompleted;
}

}  // namespace

int RunPreviewCommandLine(int argc, char** argv) {
  HoldStandardOutputs();
  Settings settings;
  const std::span<char* const> arguments(argv + (argc > 0 ? 1 : 0),
                                         argc > 0 ? argc - 1 : 0);
  const std::string mistake = ReadSettings(arguments, settings);
  if (const std::optional<int> status =
          EndBeforeTheSong({kProgram, kUsage, kHelp}, mistake, settings.help,
                           settings.version)) {
    return *status;
  }
  return Preview(settings);
}

}  // namespace cmf2inc
