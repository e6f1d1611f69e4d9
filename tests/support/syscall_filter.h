#ifndef CMF2INC_TESTS_SUPPORT_SYSCALL_FILTER_H_
#define CMF2INC_TESTS_SUPPORT_SYSCALL_FILTER_H_

#include <linux/filter.h>
#include <sys/syscall.h>

#include <vector>

namespace cmf2inc::testing {

// A seccomp filter for a child process: system calls that fail or wait on
// demand, so a test can make a rename or a close fail where no file system
// would, or stop the child where it wants to send it a signal, for root
// and a statically linked program alike. Built before fork; the child
// installs it just before exec, and its children inherit it.
class SyscallFilter {
 public:
  // False where the filter has no rules for this machine's system calls.
  static bool Supported();
  // The system calls of StopCommitCalls but close, and of StopSyncs.
  static std::vector<int> CommitCallNumbers();
  static std::vector<int> SyncCallNumbers() {
    return {SYS_fsync, SYS_fdatasync};
  }

  // rename, renameat and renameat2 fail with `error`.
  void FailRenames(int error);
  // fsync and fdatasync fail with `error`.
  void FailSyncs(int error);
  // open and openat fail with `error` when asked for an unnamed temporary
  // file (O_TMPFILE), as on a file system that has none.
  void FailTemporaryFileOpens(int error);

  // The rest needs a supervisor, which gets every write and close of a
  // descriptor above 2 from the listener that Install returns and tells
  // the output's apart: a regular file the child writes to. (A sanitizer's
  // runtime writes to pipes of its own; the dynamic loader closes files.)
  //
  // The first write to the output waits for the test.
  void StopOutputWrites() { watches_outputs_ = true; }
  // Closing the output fails with `error` (the descriptor stays open).
  void FailOutputCloses(int error) {
    watches_outputs_ = true;
    output_close_error_ = error;
  }
  // Every call that commits an output waits for the test: a sync (fsync,
  // fdatasync), a link (linkat), a rename (rename, renameat, renameat2)
  // and a close of an output.
  void StopCommitCalls() {
    watches_outputs_ = true;
    stop_commit_calls_ = true;
  }
  // Only the syncs wait, and nothing else is supervised: the rest of the
  // run goes at its own pace.
  void StopSyncs() { stop_syncs_ = true; }

  bool empty() const { return rules_.empty() && !this->supervised(); }
  bool supervised() const { return watches_outputs_ || stop_syncs_; }
  int output_close_error() const { return output_close_error_; }
  bool stop_commit_calls() const { return stop_commit_calls_ || stop_syncs_; }

  // The whole program, made in the parent: the child must not allocate.
  std::vector<sock_filter> Program() const;
  // In the child: no new privileges, then `program`. Returns the listener's
  // descriptor (close-on-exec) when `supervised`, else 0; -1 on failure.
  // Only async-signal-safe calls.
  static int Install(const std::vector<sock_filter>& program, bool supervised);

 private:
  // One rule: calls `number` whose argument `argument` (its low 32 bits),
  // masked with `mask`, is `value` (or, with `at_least`, no less) get
  // `action`. An argument of -1 matches every call.
  struct Rule {
    int number;
    int argument;
    unsigned mask;
    unsigned value;
    bool at_least;
    unsigned action;
  };
  void Add(const Rule& rule) { rules_.push_back(rule); }
  static void AddTo(std::vector<sock_filter>& body, const Rule& rule);

  std::vector<Rule> rules_;
  bool watches_outputs_ = false;  // their writes and closes are supervised
  int output_close_error_ = 0;
  bool stop_commit_calls_ = false;
  bool stop_syncs_ = false;
};

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_SYSCALL_FILTER_H_
