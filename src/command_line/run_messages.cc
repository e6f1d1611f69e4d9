#include "command_line/run_messages.h"

#include <unistd.h>

#include <cassert>
#include <new>

#include "common/printable_name.h"
#include "conversion/conversion_messages.h"

namespace cmf2inc {

ExitStatus ReportUsageMistake(const ProgramTexts& texts,
                              const Status& mistake) {
  assert(mistake.exit_status() == kExitUsage);
  PrintText(stderr, std::string(texts.name) + ": " + mistake.reason() + "\n");
  PrintText(stderr, texts.usage);
  return kExitUsage;
}

ExitStatus GuardMemory(std::string_view program, ExitStatus (*run)(int, char**),
                       int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // No allocation here: the message is built in place.
    char line[128];
    const int n =
        std::snprintf(line, sizeof line, "%.*s: out of memory\n",
                      static_cast<int>(program.size()), program.data());
    if (n > 0) {
      [[maybe_unused]] const ssize_t ignored =
          write(STDERR_FILENO, line, static_cast<size_t>(n));
    }
    return kExitNoMemory;
  }
}

void PrintText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::string Message(std::string_view program, std::string_view file,
                    std::string_view reason) {
  return std::string(program) + ": " + PrintableName(file) + ": " +
         std::string(reason) + "\n";
}

ExitStatus Fail(std::string_view program, const Status& failure) {
  assert(!failure.ok() && !failure.file().empty());
  PrintText(stderr, Message(program, failure.file(), failure.reason()));
  return failure.exit_status();
}

ExitStatus ReportNoMemory(std::string_view program, std::FILE* stream) {
  PrintText(stream, std::string(program) +
                        ": not enough memory for the conversion buffers\n");
  return kExitNoMemory;
}

ExitStatus ReportStop(std::string_view program, const SongFile& song,
                      const ConversionResult& result) {
  switch (result.outcome) {
    case ConversionResult::kUnhandledEvent:
      PrintText(stdout, UnhandledEventLines(result));
      return Fail(program,
                  Status::Failure(kExitUnhandledEvent, StopReason(result))
                      .About(song.name));
    case ConversionResult::kNotASong:
    case ConversionResult::kScoreFull:
    case ConversionResult::kTimeLimit:
    case ConversionResult::kLoopPastEnd:
      return Fail(program,
                  Status::Failure(kExitNotConverted, StopReason(result))
                      .About(song.name));
    case ConversionResult::kReadError:
      return Fail(program, Status(result.failure).About(song.name));
    case ConversionResult::kWriteError:
    case ConversionResult::kCompleted: break;
  }
  assert(false && "a write error is the output's, not the song's");
  return kExitInputOutput;
}

ExitStatus RefuseWarnings(std::string_view program, const SongFile& song,
                          const std::vector<Warning>& warnings,
                          WarningKinds accepted) {
  assert(!AllAccepted(warnings, accepted));
  for (const Warning& warning : warnings) {
    if (IsAccepted(warning, accepted)) {
      PrintWarnings(program, song, {warning});
      continue;
    }
    PrintText(stderr,
              Message(program, song.name,
                      warning.text + " (--strict; --accept=" +
                          WarningKindNames(warning.kinds) + " lets it pass)"));
  }
  return kExitNotConverted;
}

void PrintNote(std::string_view program, const SongFile& song,
               std::string_view note) {
  PrintText(stderr, Message(program, song.name, "note: " + std::string(note)));
}

void PrintWarnings(std::string_view program, const SongFile& song,
                   const std::vector<Warning>& warnings) {
  for (const Warning& warning : warnings) {
    PrintText(stderr, Message(program, song.name, "warning: " + warning.text));
  }
}

}  // namespace cmf2inc
