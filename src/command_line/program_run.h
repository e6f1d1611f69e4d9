#ifndef CMF2INC_COMMAND_LINE_PROGRAM_RUN_H_
#define CMF2INC_COMMAND_LINE_PROGRAM_RUN_H_

// What the converter and the preview do alike around a conversion: the
// standard outputs, messages, opening the song, and what a run that stopped
// tells and returns.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmf/conversion_result.h"
#include "common/exit_status.h"
#include "files/file_source.h"

namespace cmf2inc {

// The texts of a program's command line.
struct ProgramTexts {
  std::string_view name;   // "cmf2inc"
  std::string_view usage;  // the line after a usage mistake
  std::string_view help;   // --help
};

// Ends a run before its song is read: a usage mistake (status 64, the
// mistake and the usage line on stderr), --help or --version (status 0).
// Nothing when the run goes on.
std::optional<int> EndBeforeTheSong(const ProgramTexts& texts,
                                    const std::string& mistake, bool help,
                                    bool version);

// Reads the operands `SONG [OUTPUT]` into `song` and `output`; returns the
// mistake, if any.
std::string ReadSongAndOutput(const std::vector<std::string>& operands,
                              std::string& song,
                              std::optional<std::string>& output);

// A closed stdout or stderr gets a read-only /dev/null, so that the song or
// an output cannot take its number: an output on stdout is then refused for
// the right reason, and no message lands in a file.
void HoldStandardOutputs();

void PrintText(std::FILE* stream, std::string_view text);

// Prints "PROGRAM: FILE: reason" on stderr; returns `status`.
int Fail(std::string_view program, std::string_view file,
         std::string_view reason, int status);

// The song of a run: `-` is standard input.
struct Song {
  std::string argument;  // as given; line 2 of the listing quotes it
  std::string name;      // for messages
  FileSource source;
};
// Opens `song.argument`; returns 0 or the errno.
int OpenSong(Song& song);

// Tells why a run stopped before its listing was complete (any outcome but
// kCompleted and kWriteError) and returns the exit status.
int ReportStop(std::string_view program, const Song& song,
               const ConversionResult& result);

// With --strict: prints every warning as an error; returns the status.
int RefuseWarnings(std::string_view program, const Song& song,
                   const std::vector<std::string>& warnings);

void PrintWarnings(std::string_view program, const Song& song,
                   const std::vector<std::string>& warnings);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMAND_LINE_PROGRAM_RUN_H_
