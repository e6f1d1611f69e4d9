#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

namespace cmf2inc::testing {
namespace {

constexpr unsigned kChildSeconds = 30;

// Hands a descriptor to the other end of a Unix socket.
bool SendDescriptor(int socket, int fd) {
  char byte = 0;
  struct iovec data = {&byte, 1};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  struct msghdr message = {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  return sendmsg(socket, &message, 0) == 1;
}

// -1 when the other end closed without sending one.
int ReceiveDescriptor(int socket) {
  char byte;
  struct iovec data = {&byte, 1};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  struct msghdr message = {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
  return fd;
}

// What the child needs, made before fork: the child must not allocate.
struct ChildSetup {
  const RunOptions& options;
  std::vector<sock_filter> filter;
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
  int listener_socket;  // where the filter's listener goes, or -1
  char** environment;   // the child's, or nullptr for this process's
};

// This process's environment with `changes` (NAME=VALUE) set over it.
std::vector<std::string> ChangedEnvironment(
    const std::vector<std::string>& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&name](const std::string& change) {
                                       return change.starts_with(name + "=");
                                     });
    if (!changed) variables.push_back(variable);
  }
  variables.insert(variables.end(), changes.begin(), changes.end());
  return variables;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void StartChild(const std::string& program, char** argv,
                             const ChildSetup& setup) {
  const RunOptions& options = setup.options;
  if (dup2(setup.stdin_fd, STDIN_FILENO) < 0 ||
      dup2(setup.stdout_fd, STDOUT_FILENO) < 0 ||
      dup2(setup.stderr_fd, STDERR_FILENO) < 0) {
    _exit(126);
  }
  if (!options.working_directory.empty() &&
      chdir(options.working_directory.c_str()) != 0) {
    _exit(126);
  }
  if (options.umask) umask(*options.umask);
  // A test that ends the child by a signal wants no core file in its folder.
  const struct rlimit no_core = {0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(126);
  if (options.file_size_limit) {
    const rlim_t limit = static_cast<rlim_t>(*options.file_size_limit);
    const struct rlimit size_limit = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0) _exit(126);
  }
  for (int signal_number : options.ignored_signals) {
    signal(signal_number, SIG_IGN);
  }
  if (options.user) {
    if (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 ||
        setuid(*options.user) != 0) {
      _exit(126);
    }
  }
  if (!setup.filter.empty()) {
    const int listener =
        SyscallFilter::Install(setup.filter, options.filter.supervised());
    if (listener < 0) _exit(125);
    if (listener > 0 && !SendDescriptor(setup.listener_socket, listener)) {
      _exit(125);
    }
  }
  // SIGALRM's default action ends a child that hangs.
  alarm(kChildSeconds);
  if (setup.environment != nullptr) {
    execve(program.c_str(), argv, setup.environment);
  } else {
    execv(program.c_str(), argv);
  }
  _exit(127);
}

// What the supervisor knows of the child: the descriptors of its output.
struct Supervision {
  bool stopped = false;
  std::set<int> output_fds;
  int commit_calls = 0;
};

// The kind of a commit call (SyscallFilter::StopCommitCalls), if it is one.
std::optional<CommitCall::Kind> CommitCallKind(int number,
                                               const Supervision& supervision,
                                               int fd) {
  if (number == SYS_fsync || number == SYS_fdatasync) return CommitCall::kSync;
  if (number == SYS_linkat) return CommitCall::kLink;
  if (number == SYS_close) {
    if (!supervision.output_fds.contains(fd)) return std::nullopt;
    return CommitCall::kClose;
  }
  if (number == SYS_write) return std::nullopt;
  return CommitCall::kRename;  // the filter stops nothing else
}

// Answers one call of the child that the filter stops (see SyscallFilter):
// lets it run, after the test's turn at the first write to the output or
// at a commit call, or fails the close of the output.
void Supervise(int listener, pid_t pid, const RunOptions& options,
               Supervision& supervision) {
  struct seccomp_notif request = {};
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) return;
  const int fd = static_cast<int>(request.data.args[0]);
  struct seccomp_notif_resp response = {};
  response.id = request.id;
  response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  if (request.data.nr == SYS_write) {
    struct stat target;
    const std::string entry =
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    if (stat(entry.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
      supervision.output_fds.insert(fd);
      if (!supervision.stopped && options.at_first_output_write) {
        supervision.stopped = true;
        options.at_first_output_write(pid);
      }
    }
  } else if (request.data.nr == SYS_close &&
             options.filter.output_close_error() != 0 &&
             supervision.output_fds.contains(fd)) {
    response.flags = 0;
    response.error = -options.filter.output_close_error();
  }
  if (options.filter.stop_commit_calls()) {
    const std::optional<CommitCall::Kind> kind =
        CommitCallKind(static_cast<int>(request.data.nr), supervision, fd);
    if (kind && options.at_commit_call) {
      options.at_commit_call(pid, {*kind, supervision.commit_calls});
    }
    if (kind) ++supervision.commit_calls;
  }
  // A number closed may be taken by another file.
  if (request.data.nr == SYS_close && response.flags != 0) {
    supervision.output_fds.erase(fd);
  }
  // Fails when a signal has ended the child meanwhile.
  ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

// Reads both pipes to their ends, whichever the child fills first, and
// supervises the child meanwhile. The pipes close when the
// child ends; the listener may tell that only once the child is reaped, so
// it is waited on to its end only when there are no pipes.
void Drain(int out_fd, int err_fd, int listener, pid_t pid,
           const RunOptions& options, RunResult& result) {
  struct pollfd fds[3] = {
      {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {listener, POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  const bool pipes = out_fd >= 0 || err_fd >= 0;
  int open_count = pipes ? (out_fd >= 0) + (err_fd >= 0) : listener >= 0;
  Supervision supervision;
  while (open_count > 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents & POLLIN) {
      Supervise(listener, pid, options, supervision);
    } else if (fds[2].revents != 0) {
      close(listener);
      fds[2].fd = -1;
      if (!pipes) --open_count;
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
  if (fds[2].fd >= 0) close(fds[2].fd);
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
  int sockets[2] = {-1, -1};
  if ((options.stdout_fd < 0 && pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (options.stderr_fd < 0 && pipe2(err_pipe, O_CLOEXEC) != 0) ||
      (options.filter.supervised() &&
       socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)) {
    return result;
  }
  std::vector<std::string> environment =
      ChangedEnvironment(options.environment);
  std::vector<char*> environment_pointers;
  for (std::string& variable : environment) {
    environment_pointers.push_back(variable.data());
  }
  environment_pointers.push_back(nullptr);
  const ChildSetup setup = {
      options,
      options.filter.empty() ? std::vector<sock_filter>()
                             : options.filter.Program(),
      stdin_fd,
      options.stdout_fd >= 0 ? options.stdout_fd : out_pipe[1],
      options.stderr_fd >= 0 ? options.stderr_fd : err_pipe[1],
      sockets[1],
      options.environment.empty() ? nullptr : environment_pointers.data()};
  const pid_t pid = fork();
  if (pid == 0) StartChild(program, argv.data(), setup);
  close(stdin_fd);
  for (int fd : {out_pipe[1], err_pipe[1], sockets[1]}) {
    if (fd >= 0) close(fd);
  }
  int listener = -1;
  if (pid > 0 && sockets[0] >= 0) listener = ReceiveDescriptor(sockets[0]);
  if (sockets[0] >= 0) close(sockets[0]);
  if (pid < 0) {
    for (int fd : {out_pipe[0], err_pipe[0]}) {
      if (fd >= 0) close(fd);
    }
    return result;
  }

  Drain(out_pipe[0], err_pipe[0], listener, pid, options, result);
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

TemporaryFolder::TemporaryFolder(const std::string& base) {
  std::string pattern = base + "/cmf2inc-test-XXXXXX";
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
