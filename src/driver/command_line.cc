/*
 * Runs one conversion from the command line and turns its result into messages and an exit status.
 * It takes the buffers, opens the song, opens the listing, converts, and then either commits the
 * listing or abandons it. Each failure returns at once with its own status, and later steps rely
 * on the earlier ones having succeeded. Warnings are printed only once the listing is in place,
 * and they leave the status at success.
 */
#include "driver/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/conversion.h"
#include "driver/file_source.h"
#include "driver/output_file.h"
#include "driver/run_report.h"

namespace cmf2inc {
namespace {

// Writes by length and flushes at once, so the text does not wait in the stdio buffer while the
// listing goes straight to its descriptor.
void Print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Returns the status it was given, so a caller can report and leave in one statement.
int Fail(std::string_view file, std::string_view reason, int status) {
  Print(stderr, Message(file, reason));
  return status;
}

// A closed stdout or stderr gets a read-only /dev/null, so that the input or
// the listing cannot take its number: the listing on stdout is then refused
// for the right reason, and no message lands in a file.
void HoldStandardOutputs() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    // Only EBADF means the descriptor is closed; an open one, or any other failure, is left as it
    // is.
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDONLY);
    // open takes the lowest free number. With stdin open and stdout closed it returns 1, which
    // already fills the gap and must stay open. With stdin closed too it returns 0, which is
    // copied to 1 and then closed.
    if (null < 0 || null == fd) continue;
    dup2(null, fd);
    close(null);
  }
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  // Has to come before anything is opened, or the song could be given descriptor 1 or 2.
  HoldStandardOutputs();
  if (argc < 2) {
    Print(stderr, "cmf2inc: usage: cmf2inc SONG.CMF [LISTING.INC]\n");
    return kExitUsage;
  }
  const std::string input_name = argv[1];
  // An empty name stands for standard output.
  const std::string listing_name = argc > 2 ? argv[2] : "";

  // The buffers come first, so a lack of memory is reported before any file is opened or created.
  const std::unique_ptr<Conversion> conversion = Conversion::Create();
  if (!conversion) {
    Print(stdout, "cmf2inc: not enough memory for the conversion buffers\n");
    return kExitNoMemory;
  }

  FileSource input;
  if (const int error = input.Open(input_name); error != 0) {
    return Fail(input_name, std::strerror(error), kExitNoInput);
  }
  OutputFile listing;
  // The song must be open by now: its status lets the output refuse to overwrite the very file
  // being read.
  if (const OutputFile::OpenError error =
          listing.Open(listing_name, input.status())) {
    return Fail(listing.display_name(), error.Reason("listing"),
                kExitCannotCreate);
  }

  const ConversionResult result =
      conversion->Run(input, input_name, ListingStyle(), listing);
  // Every outcome but completion abandons the listing before reporting, which removes a temporary
  // file and leaves an existing listing untouched.
  switch (result.outcome) {
    case ConversionResult::kCompleted:
      break;
    case ConversionResult::kUnhandledEvent:
      listing.Abandon();
      Print(stdout, UnhandledEventLines(result));
      return kExitUnhandledEvent;
    case ConversionResult::kScoreFull:
    case ConversionResult::kTimeLimit:
      listing.Abandon();
      return Fail(input_name, TooLongReason(result), kExitSongTooLong);
    case ConversionResult::kReadError:
      listing.Abandon();
      return Fail(input_name, std::strerror(result.error), kExitInputOutput);
    case ConversionResult::kWriteError:
      listing.Abandon();
      return Fail(listing.display_name(), std::strerror(result.error),
                  kExitInputOutput);
  }

  // A failed rename means the listing could not be put under its name, which counts as "cannot
  // create"; a failed close counts as an output error.
  if (const OutputFile::CommitError commit = listing.Commit();
      commit.error != 0) {
    return Fail(listing.display_name(), std::strerror(commit.error),
                commit.renaming ? kExitCannotCreate : kExitInputOutput);
  }
  for (const std::string& warning : Warnings(result)) {
    Print(stderr, Message(input_name, warning));
  }
  return kExitCompleted;
}

}  // namespace cmf2inc
