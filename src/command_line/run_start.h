#ifndef CMF2INC_COMMAND_LINE_RUN_START_H_
#define CMF2INC_COMMAND_LINE_RUN_START_H_

// How both programs start a run, one way: the arguments read, --help and
// --version answered, the conversion buffers obtained, the song opened.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_line/option_parser.h"
#include "command_line/run_messages.h"
#include "common/exit_status.h"
#include "common/status.h"
#include "conversion/conversion.h"
#include "files/output_file.h"
#include "files/song_file.h"
#include "song/song.h"
#include "song/song_settings.h"

namespace cmf2inc {

// What makes one program's command line its own.
struct ProgramCommandLine {
  ProgramTexts texts;
  // Its own options, beside the shared ones (command_line/shared_options.h).
  std::span<const OptionDefinition> options;
  // Reads one of its own options; fails with kExitUsage.
  std::function<Status(const ParsedOption& option)> read_option;
  // Checks what was read once the operands are (`output`: the one after
  // the song); fails with kExitUsage. None: nothing more to check.
  std::function<Status(const std::optional<std::string>& output)> check;
  // Where the message goes when the conversion buffers cannot be obtained:
  // the converter's on standard output, as it always was; the preview's on
  // standard error, as its standard output may be the sound.
  std::FILE* no_memory_stream = stderr;
};

// A run once started.
struct StartedRun {
  SongSettings settings;              // what the shared options asked for
  bool verbose = false;               // -v: tell what the listing plays
  std::optional<std::string> output;  // the operand after the song, as given
  std::unique_ptr<Conversion> conversion;
  SongFile file;
  Song song;
};

// Starts a run as both programs do, in this order: a closed standard output
// or error held, the arguments read (a usage mistake is told with the usage
// line), --help or --version answered, the conversion buffers obtained and
// the song opened. Returns the exit status of a run that ends there, or
// nothing when `run` is ready to go on.
std::optional<ExitStatus> StartRun(const ProgramCommandLine& program, int argc,
                                   char** argv, StartedRun& run);

// A CMF song given --bank that gives its listing nothing, or --bank-number
// or --midi-clock, which a CMF song never reads: a note for each that says
// why, once the conversion completed.
void TellUnusedSongOptions(std::string_view program, const StartedRun& run,
                           const ConversionResult& result);

// What an output of a run that reads `song` must never replace: the song
// itself, and any song or bank.
OutputRules RulesFor(std::string_view what, const SongFile& song);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_RUN_START_H_
