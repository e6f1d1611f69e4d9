#ifndef CMF2INC_TESTS_SUPPORT_RUN_PROGRAM_H_
#define CMF2INC_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cmf2inc::testing {

struct RunOptions {
  std::string working_directory;  // empty: the test's own
  // The child's stdout; -1 captures it into RunResult::out.
  int stdout_fd = -1;
  // Fed to the child's stdin through a pipe (it must fit the pipe's buffer);
  // without it stdin is /dev/null.
  std::optional<std::string> stdin_text;
  std::optional<mode_t> umask;
  // Makes writes past this many bytes fail with EFBIG (SIGXFSZ is ignored).
  std::optional<off_t> file_size_limit;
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

// A fresh folder, removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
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
