#ifndef CMF2INC_TESTS_SUPPORT_RUN_PROGRAM_H_
#define CMF2INC_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/syscall_filter.h"

namespace cmf2inc::testing {

// A system call that commits an output, where the child waits for the
// test (SyscallFilter::StopCommitCalls).
struct CommitCall {
  enum Kind { kSync, kLink, kRename, kClose };
  Kind kind = kSync;
  int index = 0;  // among the run's commit calls, from 0
};

struct RunOptions {
  std::string working_directory;  // empty: the test's own
  // The child's stdout and stderr; -1 captures them into RunResult::out and
  // RunResult::err.
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Fed to the child's stdin through a pipe (it must fit the pipe's buffer);
  // without it stdin is /dev/null.
  std::optional<std::string> stdin_text;
  std::optional<mode_t> umask;
  // Makes writes past this many bytes fail (RLIMIT_FSIZE); SIGXFSZ keeps
  // the disposition it has here, its default ending the process.
  std::optional<off_t> file_size_limit;
  // Set to SIG_IGN in the child, as nohup or a shell's background job does.
  std::vector<int> ignored_signals;
  // Runs the child as this user and group id (needs root).
  std::optional<uid_t> user;
  // System calls that fail or wait in the child (and its children).
  SyscallFilter filter;
  // With filter.StopOutputWrites(): called once, with the child's pid,
  // while the child waits in its first write to its output; the write goes
  // on when it returns.
  std::function<void(pid_t)> at_first_output_write;
  // With filter.StopCommitCalls(): called with the child's pid at every
  // commit call while the child waits in it; the call goes on when it
  // returns.
  std::function<void(pid_t, const CommitCall&)> at_commit_call;
  // NAME=VALUE variables set in the child, over those it inherits.
  std::vector<std::string> environment;
};

struct RunResult {
  int status = -1;  // the exit status, or -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` and waits for it. A child that has not
// ended after half a minute is killed, so no test hangs on it.
RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// A fresh folder, removed with everything in it when the object goes: in
// `base`, or without one in $TMPDIR or /tmp.
class TemporaryFolder {
 public:
  TemporaryFolder();
  explicit TemporaryFolder(const std::string& base);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const;
  // The names in the folder, hidden ones included.
  std::set<std::string> Entries() const { return EntriesOf(path_); }
  static std::set<std::string> EntriesOf(const std::string& folder);

 private:
  std::string path_;
};

// The full path of `name` found on PATH; empty when there is none.
std::string FindOnPath(const std::string& name);

// The whole content of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& text);

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_RUN_PROGRAM_H_
