#ifndef CMF2INC_COMMAND_LINE_RUN_MESSAGES_H_
#define CMF2INC_COMMAND_LINE_RUN_MESSAGES_H_

// What both programs tell the user about a run, and the exit status that
// goes with it: "PROGRAM: FILE: reason" on stderr, a usage mistake with the
// usage line, warnings, why a conversion stopped, memory that ran out.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmf/conversion_result.h"
#include "common/exit_status.h"
#include "common/status.h"
#include "common/warning.h"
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

// Runs `run`; memory that runs out anywhere in it ends the run with one
// line on stderr and kExitNoMemory, its outputs dropped as they unwind.
ExitStatus GuardMemory(std::string_view program, ExitStatus (*run)(int, char**),
                       int argc, char** argv);

void PrintText(std::FILE* stream, std::string_view text);

// "PROGRAM: FILE: reason" and a line end, the file name made printable.
std::string Message(std::string_view program, std::string_view file,
                    std::string_view reason);

// Prints the failure's message on stderr, about the file it names;
// returns its status.
ExitStatus Fail(std::string_view program, const Status& failure);

// The conversion buffers could not be obtained: one line on `stream` (the
// converter's is standard output, as it always was).
ExitStatus ReportNoMemory(std::string_view program, std::FILE* stream);

// Tells why a run stopped before its listing was complete (any outcome but
// kCompleted): for an unhandled event the four lines on stdout, then the
// message; returns the exit status.
ExitStatus ReportStop(std::string_view program, const SongFile& song,
                      const ConversionResult& result);

// With --strict, where a warning's kinds are not all `accepted`
// (--accept): prints each such warning as an error with the --accept that
// would let it pass, and the others as warnings; returns the status.
ExitStatus RefuseWarnings(std::string_view program, const SongFile& song,
                          const std::vector<Warning>& warnings,
                          WarningKinds accepted);

void PrintWarnings(std::string_view program, const SongFile& song,
                   const std::vector<Warning>& warnings);

// "PROGRAM: FILE: note: text": told, but no warning, as nothing is lost
// (--strict does not refuse it).
void PrintNote(std::string_view program, const SongFile& song,
               std::string_view note);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_RUN_MESSAGES_H_
