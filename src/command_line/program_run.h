#ifndef CMF2INC_COMMAND_LINE_PROGRAM_RUN_H_
#define CMF2INC_COMMAND_LINE_PROGRAM_RUN_H_

// What the converter and the preview do alike around a conversion: the
// standard outputs, the operands, messages, and what a run that stopped
// tells and returns.

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmf/conversion_result.h"
#include "common/exit_status.h"
#include "common/status.h"
#include "files/output_file.h"
#include "files/song_file.h"

namespace cmf2inc {

// The texts of a program's command line.
struct ProgramTexts {
  std::string_view name;   // "cmf2inc"
  std::string_view usage;  // the line after a usage mistake
  std::string_view help;   // --help
};

// A usage mistake: the mistake and the usage line on stderr.
ExitStatus ReportUsageMistake(const ProgramTexts& texts, const Status& mistake);
ExitStatus PrintHelp(const ProgramTexts& texts);
ExitStatus PrintVersion(const ProgramTexts& texts);

// Reads the operands `SONG [OUTPUT]`; fails with kExitUsage.
Status ReadSongAndOutput(const std::vector<std::string>& operands,
                         std::string& song, std::optional<std::string>& output);

// Runs `run`; memory that runs out anywhere in it ends the run with one
// line on stderr and kExitNoMemory, its outputs dropped as they unwind.
ExitStatus GuardMemory(std::string_view program, ExitStatus (*run)(int, char**),
                       int argc, char** argv);

// A whole number from `lowest` to `highest`, or nothing.
template <typename Number>
std::optional<Number> NumberIn(std::string_view text, Number lowest,
                               Number highest) {
  Number value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// The largest clock a song can have: the CMF header's word.
inline constexpr int kHighestClock = 65535;

// A closed stdout or stderr gets a read-only /dev/null, so that the song or
// an output cannot take its number: an output on stdout is then refused for
// the right reason, and no message lands in a file.
void HoldStandardOutputs();

void PrintText(std::FILE* stream, std::string_view text);

// "PROGRAM: FILE: reason" and a line end, the file name made printable.
std::string Message(std::string_view program, std::string_view file,
                    std::string_view reason);

// Prints the failure's message about `file` on stderr; returns its status.
ExitStatus Fail(std::string_view program, std::string_view file,
                const Status& failure);

// The conversion buffers could not be obtained: one line on `stream` (the
// converter's is standard output, as it always was).
ExitStatus ReportNoMemory(std::string_view program, std::FILE* stream);

// What an output of a run that reads `song` must never replace: the song
// itself, and any song.
OutputRules RulesFor(std::string_view what, const SongFile& song);

// Tells why a run stopped before its listing was complete (any outcome but
// kCompleted): for an unhandled event the four lines on stdout, then the
// message; returns the exit status.
ExitStatus ReportStop(std::string_view program, const SongFile& song,
                      const ConversionResult& result);

// With --strict: prints every warning as an error; returns the status.
ExitStatus RefuseWarnings(std::string_view program, const SongFile& song,
                          const std::vector<std::string>& warnings);

void PrintWarnings(std::string_view program, const SongFile& song,
                   const std::vector<std::string>& warnings);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_PROGRAM_RUN_H_
