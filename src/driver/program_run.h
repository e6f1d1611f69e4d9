#ifndef CMF2INC_DRIVER_PROGRAM_RUN_H_
#define CMF2INC_DRIVER_PROGRAM_RUN_H_

// What the converter and the preview do alike around a conversion: the
// standard outputs, messages, opening the song, and what a run that stopped
// tells and returns.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cmf/conversion_result.h"
#include "driver/exit_status.h"
#include "driver/file_source.h"

namespace cmf2inc {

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

#endif  // CMF2INC_DRIVER_PROGRAM_RUN_H_
