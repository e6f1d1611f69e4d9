#include "command_line/run_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <iterator>
#include <utility>
#include <vector>

#include "command_line/shared_options.h"
#include "conversion/conversion_messages.h"
#include "song/song_format.h"
#include "song/song_settings.h"

namespace cmf2inc {

#ifndef CMF2INC_VERSION
#error "the build defines CMF2INC_VERSION"
#endif

namespace {

// A closed stdout or stderr gets a read-only /dev/null, so that the song or
// an output cannot take its number: an output on stdout is then refused for
// the right reason, and no message lands in a file.
void HoldStandardOutputs() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || null == fd) continue;
    dup2(null, fd);
    close(null);
  }
}

ExitStatus PrintHelp(const ProgramTexts& texts) {
  PrintText(stdout, texts.help);
  return kExitCompleted;
}

ExitStatus PrintVersion(const ProgramTexts& texts) {
  PrintText(stdout, std::string(texts.name) + " " CMF2INC_VERSION "\n");
  return kExitCompleted;
}

// Reads the operands `SONG [OUTPUT]`; fails with kExitUsage.
Status ReadSongAndOutput(const std::vector<std::string>& operands,
                         std::string& song,
                         std::optional<std::string>& output) {
  if (operands.empty()) return UsageMistake("no song given");
  if (operands.size() > 2) {
    return UsageMistake("one song per run: " + Quoted(operands[2]) +
                        " is one operand too many");
  }
  // As an empty option value is: no file has that name.
  if (operands[0].empty()) {
    return UsageMistake("SONG.CMF needs a file name (- is standard input)");
  }
  song = operands[0];
  if (operands.size() == 2) output = operands[1];
  return Status();
}

// Reads the arguments: the shared options into `shared`, the program's own
// with its reader, then (unless --help or --version asks for no run) the
// operands. The first mistake is the one told.
Status ReadArguments(const ProgramCommandLine& program,
                     std::span<char* const> arguments, SharedSettings& shared,
                     std::string& song, std::optional<std::string>& output) {
  std::vector<OptionDefinition> options(std::begin(kSharedOptions),
                                        std::end(kSharedOptions));
  for (const OptionDefinition& own : program.options) {
    assert(!IsSharedOption(own.id) && "the ids of a program's options clash");
    options.push_back(own);
  }
  const ParsedArguments parsed = ParseArguments(arguments, options);
  if (!parsed.mistake.ok()) return parsed.mistake;
  for (const ParsedOption& option : parsed.options) {
    Status read = IsSharedOption(option.id) ? ReadSharedOption(option, shared)
                                            : program.read_option(option);
    if (!read.ok()) return read;
  }
  if (shared.help || shared.version) return Status();
  if (Status checked = CheckSharedSettings(shared); !checked.ok()) {
    return checked;
  }
  if (Status read = ReadSongAndOutput(parsed.operands, song, output);
      !read.ok()) {
    return read;
  }
  return program.check ? program.check(output) : Status();
}

}  // namespace

std::optional<ExitStatus> StartRun(const ProgramCommandLine& program, int argc,
                                   char** argv, StartedRun& run) {
  HoldStandardOutputs();
  const std::span<char* const> arguments(argv + (argc > 0 ? 1 : 0),
                                         argc > 0 ? argc - 1 : 0);
  SharedSettings shared;
  std::string song;
  if (const Status read =
          ReadArguments(program, arguments, shared, song, run.output);
      !read.ok()) {
    return ReportUsageMistake(program.texts, read);
  }
  if (shared.help) return PrintHelp(program.texts);
  if (shared.version) return PrintVersion(program.texts);
  run.settings = std::move(shared.song);
  run.verbose = shared.verbose;

  run.conversion = Conversion::Create();
  if (!run.conversion) {
    return ReportNoMemory(program.texts.name, program.no_memory_stream);
  }
  run.file.argument = std::move(song);
  if (const Status opened = run.song.Open(run.file, run.settings);
      !opened.ok()) {
    return Fail(program.texts.name, opened);
  }
  // Which bank was found without --bank.
  if (const std::string& note = run.song.installed_bank_note(); !note.empty()) {
    PrintNote(program.texts.name, run.file, note);
  }
  return std::nullopt;
}

void TellUnusedSongOptions(std::string_view program, const StartedRun& run,
                           const ConversionResult& result) {
  const SongSettings& settings = run.settings;
  if (run.song.is_midi() || result.outcome != ConversionResult::kCompleted) {
    return;
  }
  if (settings.bank) {
    if (const std::string note = UnusedBankNote(result); !note.empty()) {
      PrintNote(program, run.file, note);
    }
  } else if (settings.bank_number != 0) {
    // Only a bank given with --bank is read for a CMF song.
    PrintNote(program, run.file,
              "--bank-number is not used: a CMF song reads a bank only "
              "where --bank gives one");
  }
  if (settings.midi_clock != kDefaultMidiClock) {
    PrintNote(program, run.file,
              "--midi-clock is not used: a CMF song plays at the clock its "
              "header gives");
  }
}

OutputRules RulesFor(std::string_view what, const SongFile& song) {
  return {.what = what,
          .input = &song.source.status(),
          .protected_files = SongAndBankFiles()};
}

}  // namespace cmf2inc
