#ifndef CMF2INC_FILES_TEMPORARY_FILE_H_
#define CMF2INC_FILES_TEMPORARY_FILE_H_

#include <sys/types.h>

#include <string>

namespace cmf2inc {

// The temporary file that an output is written to before it takes its
// target's name, in the target's folder: an unnamed one (O_TMPFILE) where
// the file system has them, so that not even SIGKILL or a crash leaves one,
// else one under a hidden name, which the signals that end the process
// remove first. Each function returns 0 or the errno; `folder` is a folder
// opened O_PATH.

// The temporary file's hidden name in its folder, once it has one, and the
// slot where the signal handler finds it (-1 while the handler does not).
struct TemporaryName {
  std::string name;  // empty: none
  int slot = -1;
};

// Creates a temporary file in `folder` with `mode` (less the umask), open
// for writing in `fd`: an unnamed one, or a named one whose hidden name the
// signals see (in `name`) where the file system or a missing /proc has no
// unnamed ones.
int CreateTemporary(int folder, mode_t mode, int& fd, TemporaryName& name);

// These two are called with every signal held back (SignalsBlocked), from
// the link of an unnamed temporary file to its rename: no handler knows
// the hidden name it gets, so only SIGKILL can leave it, and only in that
// stretch.

// Links the unnamed temporary file `fd` into `folder` under a hidden name.
int LinkTemporary(int fd, int folder, TemporaryName& name);

// Gives the temporary file the name `target`; `name` is empty after it.
int RenameTemporary(int folder, TemporaryName& name, const std::string& target);

// Removes the hidden name, if it has one.
void RemoveTemporary(int folder, TemporaryName& name);

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_TEMPORARY_FILE_H_
