#include "command_line/program_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "conversion/run_report.h"

namespace cmf2inc {

#ifndef CMF2INC_VERSION
#error "the build defines CMF2INC_VERSION"
#endif

std::optional<int> EndBeforeTheSong(const ProgramTexts& texts,
                                    const std::string& mistake, bool help,
                                    bool version) {
  if (!mistake.empty()) {
    PrintText(stderr, std::string(texts.name) + ": " + mistake + "\n");
    PrintText(stderr, texts.usage);
    return kExitUsage;
  }
  if (help) {
    PrintText(stdout, texts.help);
    return kExitCompleted;
  }
  if (version) {
    PrintText(stdout, std::string(texts.name) + " " CMF2INC_VERSION "\n");
    return kExitCompleted;
  }
  return std::nullopt;
}

std::string ReadSongAndOutput(const std::vector<std::string>& operands,
                              std::string& song,
                              std::optional<std::string>& output) {
  if (operands.empty()) return "no song given";
  if (operands.size() > 2) {
    return "one song per run: '" + operands[2] +
           "' is one operand too many";
  }
  song = operands[0];
  if (operands.size() == 2) output = operands[1];
  return "";
}

void HoldStandardOutputs() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDONLY);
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
  assert(false);
  return kExitInputOutput;
}

int RefuseWarnings(std::string_view program, const Song& song,
                   const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    PrintText(stderr, Message(program, song.name, warning + " (--strict)"));
  }
  return kExitNotConverted;
}

void PrintWarnings(std::string_view program, const Song& song,
                   const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    PrintText(stderr, Message(program, song.name, "warning: " + warning));
  }
}

}  // namespace cmf2inc
