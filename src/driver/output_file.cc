#include "driver/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace cmf2inc {
namespace {

// The temporary file of the run, for the signal handler to remove. The
// process holds at most one.
char g_temp_path[PATH_MAX];
volatile sig_atomic_t g_has_temp = 0;

void RemoveTemporaryAndDie(int signal_number) {
  if (g_has_temp) unlink(g_temp_path);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void RegisterTemporary(const std::string& path) {
  if (path.size() >= sizeof g_temp_path) return;
  std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
  g_has_temp = 1;
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndDie;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    sigaction(signal_number, &action, nullptr);
  }
}

void UnregisterTemporary() { g_has_temp = 0; }

// The names that stand for an already-open descriptor, as the shell treats
// them.
std::optional<int> NamedDescriptor(std::string_view name) {
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    std::string_view digits = name.substr(prefix.size());
    if (digits.size() > 9) return std::nullopt;
    int fd = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      fd = fd * 10 + (c - '0');
    }
    return fd;
  }
  return std::nullopt;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links to the file they name, stopping at a name that
// stands for a descriptor. A loop is left for the open to report.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40 && !NamedDescriptor(path); ++hops) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof target) break;
    std::string next(target, static_cast<size_t>(n));
    path = next.starts_with('/') ? next : FolderOf(path) + "/" + next;
  }
  return path;
}

bool SameRegularFile(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

int OutputFile::Open(std::string_view name, const struct stat& input) {
  display_name_ = name.empty() ? "standard output" : std::string(name);
  if (name.empty()) return OpenDescriptor(STDOUT_FILENO, input);
  if (name.ends_with('/')) return EISDIR;

  target_path_ = FollowLinks(std::string(name));
  if (const std::optional<int> fd = NamedDescriptor(target_path_)) {
    return OpenDescriptor(*fd, input);
  }

  struct stat existing;
  if (stat(target_path_.c_str(), &existing) != 0) {
    if (errno != ENOENT) return errno;
    return OpenTemporary(target_path_, CreationMode(), nullptr);
  }
  if (SameRegularFile(existing, input)) return kSameAsInput;
  if (S_ISDIR(existing.st_mode)) return EISDIR;
  if (!S_ISREG(existing.st_mode)) {
    fd_ = open(target_path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    owns_fd_ = true;
    return 0;
  }
  // Refuse what an ordinary create would refuse; opening without O_TRUNC
  // leaves the file as it is.
  const int probe = open(target_path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (probe < 0) return errno;
  close(probe);
  return OpenTemporary(target_path_, existing.st_mode & 07777, &existing);
}

int OutputFile::OpenDescriptor(int fd, const struct stat& input) {
  struct stat status;
  if (fstat(fd, &status) != 0) return errno;
  if (SameRegularFile(status, input)) return kSameAsInput;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  if ((flags & O_ACCMODE) == O_RDONLY) return EBADF;
  fd_ = fd;
  return 0;
}

int OutputFile::OpenTemporary(const std::string& target, mode_t mode,
                               const struct stat* replaced) {
  std::string path = FolderOf(target) + "/.cmf2inc-XXXXXX";
  fd_ = mkostemp(path.data(), O_CLOEXEC);
  if (fd_ < 0) return errno;
  owns_fd_ = true;
  temp_path_ = path;
  RegisterTemporary(temp_path_);
  if (fchmod(fd_, mode) != 0) return errno;
  if (replaced != nullptr) {
    // Only root can give a file away; for others this keeps what it can.
    [[maybe_unused]] int ignored =
        fchown(fd_, replaced->st_uid, replaced->st_gid);
  }
  return 0;
}

int OutputFile::Write(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t written = write(fd_, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    n -= static_cast<size_t>(written);
  }
  return 0;
}

OutputFile::CommitError OutputFile::Commit() {
  CommitError result;
  if (!owns_fd_) return result;
  // No fsync: like the compilers and assemblers around it in a build, the
  // converter leaves flushing to the system; the listing can always be made
  // again from the song, which is never written.
  if (close(fd_) != 0) result.error = errno;
  owns_fd_ = false;
  fd_ = -1;
  if (result.error != 0 || temp_path_.empty()) return result;
  if (rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
    result = {errno, true};
    return result;
  }
  temp_path_.clear();
  UnregisterTemporary();
  return result;
}

void OutputFile::Abandon() {
  if (owns_fd_) close(fd_);
  owns_fd_ = false;
  fd_ = -1;
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    temp_path_.clear();
    UnregisterTemporary();
  }
}

}  // namespace cmf2inc
