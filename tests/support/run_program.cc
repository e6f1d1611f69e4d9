#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace cmf2inc::testing {
namespace {

constexpr unsigned kChildSeconds = 30;

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void StartChild(const std::string& program, char** argv,
                             const RunOptions& options, int stdin_fd,
                             int stdout_fd, int stderr_fd) {
  if (dup2(stdin_fd, STDIN_FILENO) < 0 || dup2(stdout_fd, STDOUT_FILENO) < 0 ||
      dup2(stderr_fd, STDERR_FILENO) < 0) {
    _exit(126);
  }
  if (!options.working_directory.empty() &&
      chdir(options.working_directory.c_str()) != 0) {
    _exit(126);
  }
  if (options.umask) umask(*options.umask);
  if (options.file_size_limit) {
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = static_cast<rlim_t>(*options.file_size_limit);
    const struct rlimit size_limit = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0) _exit(126);
  }
  // SIGALRM's default action ends a child that hangs.
  alarm(kChildSeconds);
  execv(program.c_str(), argv);
  _exit(127);
}

// Reads both pipes to their ends, whichever the child fills first.
void Drain(int out_fd, int err_fd, RunResult& result) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  int open_count = 0;
  for (const pollfd& p : fds) open_count += p.fd >= 0;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& arguments,
                     const RunOptions& options) {
  RunResult result;
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int stdin_fd = -1;
  if (options.stdin_text) {
    int in_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return result;
    // Written before the child starts, so a child that never reads cannot
    // break the pipe under us.
    const std::string& text = *options.stdin_text;
    if (write(in_pipe[1], text.data(), text.size()) !=
        static_cast<ssize_t>(text.size())) {
      close(in_pipe[0]);
      close(in_pipe[1]);
      return result;
    }
    close(in_pipe[1]);
    stdin_fd = in_pipe[0];
  } else {
    stdin_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if ((options.stdout_fd < 0 && pipe2(out_pipe, O_CLOEXEC) != 0) ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    return result;
  }
  const int child_stdout =
      options.stdout_fd >= 0 ? options.stdout_fd : out_pipe[1];
  const pid_t pid = fork();
  if (pid == 0) {
    StartChild(program, argv.data(), options, stdin_fd, child_stdout,
               err_pipe[1]);
  }
  close(stdin_fd);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    if (out_pipe[0] >= 0) close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  Drain(out_pipe[0], err_pipe[0], result);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

TemporaryFolder::TemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/cmf2inc-test-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::PathOf(const std::string& name) const {
  return path_ + "/" + name;
}

std::set<std::string> TemporaryFolder::EntriesOf(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  return !file.fail();
}

}  // namespace cmf2inc::testing
