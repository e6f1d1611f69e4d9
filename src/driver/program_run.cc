/*
 * Opens a run's song, prints messages about it on stderr and turns the way a conversion stopped
 * into an exit status. OpenSong sets the name that the later reports quote, so it has to come
 * before them. Statuses are returned, not exited with, which leaves ending the run to the caller.
 */
#include "driver/program_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "driver/run_report.h"

namespace cmf2inc {

void HoldStandardOutputs() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDONLY);
    // With only stdout closed, open itself returns 1 and that descriptor stays. With stdin closed
    // too it returns 0, which is copied to 1 and closed again, so stdin stays closed.
    if (null < 0 || null == fd) continue;
    dup2(null, fd);
    close(null);
  }
}

void PrintText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int Fail(std::string_view program, std::string_view file,
         std::string_view reason, int status) {
  PrintText(stderr, Message(program, file, reason));
  return status;
}

int OpenSong(Song& song) {
  if (song.argument == "-") {
    song.name = "standard input";
    return song.source.OpenStandardInput();
  }
  song.name = song.argument;
  return song.source.Open(song.argument);
}

int ReportStop(std::string_view program, const Song& song,
               const ConversionResult& result) {
  switch (result.outcome) {
    case ConversionResult::kUnhandledEvent:
      return Fail(program, song.name, StopReason(result), kExitUnhandledEvent);
    case ConversionResult::kNotASong:
    case ConversionResult::kScoreFull:
    case ConversionResult::kTimeLimit:
      return Fail(program, song.name, StopReason(result), kExitNotConverted);
    case ConversionResult::kReadError:
      return Fail(program, song.name, std::strerror(result.error),
                  kExitInputOutput);
    case ConversionResult::kCompleted:
    case ConversionResult::kWriteError:
      break;
  }
  // Those two outcomes break a precondition; with assertions off the run still gets a failing
  // status.
  assert(false);
  return kExitInputOutput;
}

int RefuseWarnings(std::string_view program, const Song& song,
                   const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    PrintText(stderr, Message(program, song.name, warning + " (--strict)"));
  }
  // An empty list gets this status too, so the caller must first check that there are warnings.
  return kExitNotConverted;
}

void PrintWarnings(std::string_view program, const Song& song,
                   const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    PrintText(stderr, Message(program, song.name, "warning: " + warning));
  }
}

}  // namespace cmf2inc
