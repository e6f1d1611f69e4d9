#include "command_line/preview_command_line.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line/option_parser.h"
#include "command_line/run_messages.h"
#include "command_line/run_start.h"
#include "command_line/shared_options.h"
#include "common/status.h"
#include "conversion/conversion.h"
#include "files/output_file.h"
#include "files/song_file.h"
#include "preview/preview_run.h"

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
    "build a program around it. A MIDI song is converted as cmf2inc converts\n"
    "it, with the instruments of --bank (or the first installed bank), and\n"
    "the report names the bank.\n"
    "\n"
    "A step of the score lasts 6 ticks of the song's clock. After the song,\n"
    "the sound rings out until it is silent, for 3 seconds at the most. A\n"
    "song longer than the cap (one hour) is refused before it is played.\n"
    "\n"
    "Options:\n"
    "  -r, --rate=HZ               samples per second (default 44100)\n"
    "  -t, --ticks-per-second=N    play at N ticks per second, not the song's\n"
    "      --registers=FILE        also log every register write of the "
    "player\n"
    "      --report=FILE           also write an HTML report of the "
    "conversion\n"
    "      --dro=FILE              also write the player's writes as a DOSBox\n"
    "                              Raw OPL file (DRO 2.0)\n"
    "      --imf=FILE              ... as an id IMF file (type 1)\n"
    "      --imf-rate=HZ           the IMF file's timer: 560 (default), 700 or "
    "280\n"
    "      --vgm=FILE              ... as a VGM file (1.51, the YM3812)\n"
    "      --fit                   play the listing made with cmf2inc --fit\n"
    "      --loops=N               then play its loop N more times (from its\n"
    "                              loop point, or the whole song)\n"
    "      --max-seconds=N         play songs of up to N seconds (default "
    "3600)\n"
    "      --releases              play the listing made with cmf2inc "
    "--releases\n"
    "      --no-releases           ... with --no-releases (a fitted listing\n"
    "                              keeps the releases unless told so)\n"
    "      --no-dynamics           ... with --no-dynamics: every note of a\n"
    "                              fitted listing at one volume\n"
    "      --rhythm                play the listing made with cmf2inc "
    "--rhythm\n"
    "      --loop=TIME             play the listing made with cmf2inc --loop\n"
    "      --voices=LIST           play the listing made with cmf2inc "
    "--voices\n"
    "      --strict                make every warning an error (exit 65)\n"
    "      --accept=KINDS          with --strict, let the warnings of these\n"
    "                              kinds pass (comma-separated): cmf2inc's\n"
    "                              (cmf2inc --help), saturation, rings-on\n"
    "      --bank=FILE             the FM bank for a MIDI song, of any format\n"
    "                              cmf2inc reads (GENMIDI, WAD, WOPL, BNK,\n"
    "                              IBK, TMB, AD, OPL, SB, O3)\n"
    "      --bank-number=N         bank N of a WOPL file or an AIL library\n"
    "      --instrument=P:FILE[:N] give program P instrument N of a bank or\n"
    "                              of an SBI or INS file\n"
    "      --midi-clock=N          re-time a MIDI song onto N ticks a second\n"
    "  -v, --verbose               tell on standard error what the listing\n"
    "                              plays of the song's notes, as cmf2inc -v\n"
    "  -h, --help                  print this help and exit\n"
    "  -V, --version               print the version and exit\n"
    "\n"
    "At least one of OUT.WAV, --registers, --report, --dro, --imf and --vgm\n"
    "is needed; - is standard output. Two outputs may not be one file. They\n"
    "are replaced together, only once every one is written and synced. A\n"
    "WAV cannot go to a pipe; past 4 GiB it is RF64. The register log has\n"
    "one line per write, STEP REGISTER VALUE in hexadecimal, step 0 being\n"
    "start-up.\n"
    "\n"
    "Exit status, as cmf2inc's: 0 done; 1 an event the score code cannot\n"
    "carry; 64 a usage mistake (two outputs that are one file too), or a\n"
    "MIDI song without a bank; 65 not converted (not a song, not a bank or\n"
    "no such instrument, a song over 64 MiB or a bank over 1 GiB, too long,\n"
    "longer than --max-seconds, a clock of 0, a loop point not before the\n"
    "end, or a warning with --strict); 66 the song, the bank or an\n"
    "instrument's file cannot be read; 73 an output cannot be created (a WAV\n"
    "on a pipe too, an IMF file of more than 16,383 writes); 74 a read or\n"
    "write error; 203 out of memory.\n";

// Its own options; those both programs take are in shared_options.h.
enum OptionId {
  kRate,
  kTicksPerSecond,
  kMaxSeconds,
  kImfRate,
  kLoops,
  kFirstFileOption,  // then one for each FileOutput, in its order
};

// The outputs an option names (OUT.WAV aside), in the order they are
// opened and replaced.
enum FileOutput { kRegisters, kReport, kDro, kImf, kVgm, kFileOutputs };

struct FileOutputKind {
  std::string_view option;  // without its "--"
  std::string_view what;    // for messages
};
constexpr FileOutputKind kFileOutputKinds[kFileOutputs] = {
    {"registers", "register log"}, {"report", "report"}, {"dro", "DRO file"},
    {"imf", "IMF file"},           {"vgm", "VGM file"},
};

constexpr OptionDefinition FileOption(FileOutput output) {
  return {kFirstFileOption + static_cast<int>(output), '\0',
          kFileOutputKinds[output].option, true};
}

constexpr OptionDefinition kOptions[] = {
    {kRate, 'r', "rate", true},
    {kTicksPerSecond, 't', "ticks-per-second", true},
    {kMaxSeconds, '\0', "max-seconds", true},
    {kImfRate, '\0', "imf-rate", true},
    {kLoops, '\0', "loops", true},
    FileOption(kRegisters),
    FileOption(kReport),
    FileOption(kDro),
    FileOption(kImf),
    FileOption(kVgm),
};

constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 192000;
constexpr int64_t kHighestMaxSeconds = 1000000000;
constexpr int64_t kMostLoops = 1000000000;

// What its own options ask for; OUT.WAV is the operand after the song.
struct Settings {
  std::array<std::optional<std::string>, kFileOutputs> files;
  PreviewSettings preview;
};

// Reads one of its own options into `settings`; fails with kExitUsage.
Status ReadOption(const ParsedOption& option, Settings& settings) {
  if (option.id >= kFirstFileOption) {
    settings.files[option.id - kFirstFileOption] = option.value;
    return Status();
  }
  switch (static_cast<OptionId>(option.id)) {
    case kRate:
      if (const auto rate = NumberIn(option.value, kLowestRate, kHighestRate)) {
        settings.preview.rate = *rate;
      } else {
        return UsageMistake(option.name + ": " + Quoted(option.value) +
                            " is not a rate from 8000 to 192000");
      }
      break;
    case kTicksPerSecond: {
      int clock = 0;
      if (Status read = ReadClock(option, clock); !read.ok()) return read;
      settings.preview.ticks_per_second = clock;
      break;
    }
    case kMaxSeconds:
      if (const auto seconds =
              NumberIn<int64_t>(option.value, 1, kHighestMaxSeconds)) {
        settings.preview.max_seconds = *seconds;
      } else {
        return UsageMistake(option.name + ": " + Quoted(option.value) +
                            " is not a number of seconds from 1 to "
                            "1000000000");
      }
      break;
    case kImfRate:
      if (option.value == "280" || option.value == "560" ||
          option.value == "700") {
        settings.preview.imf_rate = std::stoi(option.value);
      } else {
        return UsageMistake(option.name + ": " + Quoted(option.value) +
                            " is not an IMF timer's rate: 560, 700 or 280");
      }
      break;
    case kLoops:
      if (const auto loops = NumberIn<int64_t>(option.value, 0, kMostLoops)) {
        settings.preview.loops = *loops;
      } else {
        return UsageMistake(option.name + ": " + Quoted(option.value) +
                            " is not a number of loops from 0 to "
                            "1000000000");
      }
      break;
    case kFirstFileOption: break;  // read above
  }
  return Status();
}

// Once the operands are read: at least one output, each with a name.
Status CheckOutputsAsked(const Settings& settings,
                         const std::optional<std::string>& wav) {
  if (wav && wav->empty()) {
    return UsageMistake("OUT.WAV needs a file name (- is standard output)");
  }
  if (!wav && std::none_of(settings.files.begin(), settings.files.end(),
                           [](const auto& name) { return name.has_value(); })) {
    return UsageMistake(
        "nothing to write: give OUT.WAV, --registers=FILE, --report=FILE, "
        "--dro=FILE, --imf=FILE or --vgm=FILE");
  }
  return Status();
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
    SetStderrLineOpen(true);
    PrintText(stderr, bar);
  }
  void Clear() {
    if (!shown_ || last_percent_ < 0) return;
    PrintText(stderr, "\r" + std::string(kWidth + 8, ' ') + "\r");
    SetStderrLineOpen(false);
    last_percent_ = -1;
  }

 private:
  static constexpr int kWidth = 40;
  const bool shown_;
  int last_percent_ = -1;
};

// The outputs asked for, open.
struct Outputs {
  OutputFile wav;
  std::array<OutputFile, kFileOutputs> files;
  PreviewOutputs open;
};

// Two outputs that are one file, however they are named (a link, ./, both
// standard output), would replace or garble each other: a usage mistake,
// found before anything is written.
Status CheckOutputsApart(const Settings& settings,
                         const std::optional<std::string>& wav,
                         const Outputs& outputs) {
  struct Named {
    const OutputFile* output;
    std::string option;
    const std::optional<std::string>* name;
  };
  std::vector<Named> named = {{outputs.open.wav, "OUT.WAV", &wav}};
  for (int f = 0; f < kFileOutputs; ++f) {
    if (!settings.files[f]) continue;
    named.push_back({&outputs.files[f],
                     "--" + std::string(kFileOutputKinds[f].option),
                     &settings.files[f]});
  }
  for (size_t a = 0; a < std::size(named); ++a) {
    for (size_t b = a + 1; b < std::size(named); ++b) {
      if (named[a].output == nullptr || named[b].output == nullptr ||
          named[a].output->identity() != named[b].output->identity()) {
        continue;
      }
      return UsageMistake(named[a].option + " " + Quoted(**named[a].name) +
                          " and " + named[b].option + " " +
                          Quoted(**named[b].name) +
                          " are the same file; give each output its own");
    }
  }
  return Status();
}

// Opens `output` as `name` ("-" is standard output) if it was asked for.
Status OpenOutput(const std::optional<std::string>& name, std::string_view what,
                  const SongFile& song, OutputFile& output,
                  OutputFile*& opened) {
  if (!name) return Status();
  opened = &output;
  return output.Open(*name == "-" ? "" : *name, RulesFor(what, song));
}

// Opens the outputs asked for, in order, up to the first that cannot be.
Status OpenOutputs(const Settings& settings,
                   const std::optional<std::string>& wav, const SongFile& song,
                   Outputs& outputs) {
  if (Status opened =
          OpenOutput(wav, "WAV", song, outputs.wav, outputs.open.wav);
      !opened.ok()) {
    return opened;
  }
  OutputFile** const opened[kFileOutputs] = {
      &outputs.open.registers, &outputs.open.report, &outputs.open.dro,
      &outputs.open.imf, &outputs.open.vgm};
  for (int f = 0; f < kFileOutputs; ++f) {
    if (Status status = OpenOutput(settings.files[f], kFileOutputKinds[f].what,
                                   song, outputs.files[f], *opened[f]);
        !status.ok()) {
      return status;
    }
  }
  return Status();
}

// What the run came to, told as cmf2inc tells it.
ExitStatus Report(const PreviewResult& result, const SongFile& song,
                  WarningKinds accepted, bool verbose) {
  if (result.conversion.outcome != ConversionResult::kCompleted) {
    return ReportStop(kProgram, song, result.conversion);
  }
  if (result.refused) {
    return RefuseWarnings(kProgram, song, result.warnings, accepted);
  }
  if (!result.failure.ok()) return Fail(kProgram, result.failure);
  PrintWarnings(kProgram, song, result.warnings);
  if (verbose) PrintText(stderr, Message(kProgram, song.name, result.played));
  return kExitCompleted;
}

ExitStatus RunUnguarded(int argc, char** argv) {
  const ProgramTexts texts = {kProgram, kUsage, kHelp};
  Settings settings;
  const ProgramCommandLine command_line = {
      .texts = texts,
      .options = kOptions,
      .read_option =
          [&settings](const ParsedOption& option) {
            return ReadOption(option, settings);
          },
      .check =
          [&settings](const std::optional<std::string>& wav) {
            return CheckOutputsAsked(settings, wav);
          },
      // With - as the WAV, stdout is the sound.
      .no_memory_stream = stderr};
  StartedRun run;
  if (const std::optional<ExitStatus> ended =
          StartRun(command_line, argc, argv, run)) {
    return *ended;
  }
  Outputs outputs;
  if (const Status opened =
          OpenOutputs(settings, run.output, run.file, outputs);
      !opened.ok()) {
    return Fail(kProgram, opened);
  }
  if (const Status apart = CheckOutputsApart(settings, run.output, outputs);
      !apart.ok()) {
    return ReportUsageMistake(texts, apart);
  }
  settings.preview.tell_played = run.verbose;
  ProgressBar progress;
  settings.preview.progress = [&progress](int64_t done, int64_t total) {
    progress.Show(done, total);
  };
  const PreviewResult result =
      RunPreview(*run.conversion, {run.file, run.song, run.settings},
                 settings.preview, outputs.open);
  progress.Clear();
  TellUnusedSongOptions(kProgram, run, result.conversion);
  return Report(result, run.file, run.settings.accepted, run.verbose);
}

}  // namespace

ExitStatus RunPreviewCommandLine(int argc, char** argv) {
  return GuardMemory(kProgram, RunUnguarded, argc, argv);
}

}  // namespace cmf2inc
