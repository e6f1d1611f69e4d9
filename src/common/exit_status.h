#ifndef CMF2INC_COMMON_EXIT_STATUS_H_
#define CMF2INC_COMMON_EXIT_STATUS_H_

namespace cmf2inc {

// The exit statuses of both programs.
enum ExitStatus {
  kExitCompleted = 0,
  kExitUnhandledEvent = 1,  // the converter's four lines are on stdout
  kExitUsage = 64,          // a mistake on the command line
  kExitNotConverted = 65,   // not a song, too long, or a warning in strict
  kExitNoInput = 66,        // the song cannot be opened or read as a file
  kExitCannotCreate = 73,   // an output cannot be created, or must not be
  kExitInputOutput = 74,    // a read error, or a failed write or close
  kExitNoMemory = 203,      // the conversion buffers cannot be obtained
};

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_EXIT_STATUS_H_
