#ifndef CMF2INC_DRIVER_COMMAND_LINE_H_
#define CMF2INC_DRIVER_COMMAND_LINE_H_

namespace cmf2inc {

// The program's exit statuses.
enum ExitStatus {
  kExitCompleted = 0,
  kExitUnhandledEvent = 1,  // the four diagnostic lines are on stdout
  kExitUsage = 64,          // a mistake on the command line
  kExitNotConverted = 65,   // not a song, too long, or a warning in strict
  kExitNoInput = 66,        // the song cannot be opened or read as a file
  kExitCannotCreate = 73,   // the listing cannot be created, or must not be
  kExitInputOutput = 74,    // a read error, or a failed write or close
  kExitNoMemory = 203,      // the conversion buffers cannot be obtained
};

// cmf2inc [OPTION]... SONG.CMF [LISTING.INC]: converts one song; returns the
// exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace cmf2inc

#endif  // CMF2INC_DRIVER_COMMAND_LINE_H_
