#include "files/output_destination.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace cmf2inc {
namespace {

// "a/b" is in "a", "b" in ".", "/b" in "/".
std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  return std::string(path.substr(0, end));
}

std::string BaseOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

// Only for messages: the folder a link's target names, seen from where the
// link's own name was given.
std::string FolderOfTarget(const std::string& link_folder,
                           const std::string& target) {
  const std::string folder = FolderOf(target);
  if (target.starts_with('/') || link_folder == ".") return folder;
  if (folder == ".") return link_folder;
  return link_folder + (link_folder.ends_with('/') ? "" : "/") + folder;
}

// The process whose descriptors `folder` holds, when it is the fd folder of
// a process or of one of its threads in /proc.
std::optional<pid_t> DescriptorFolderProcess(int folder) {
  struct statfs file_system;
  if (fstatfs(folder, &file_system) != 0 ||
      file_system.f_type != PROC_SUPER_MAGIC) {
    return std::nullopt;
  }
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  char target[PATH_MAX];
  const ssize_t n = readlink(link, target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return std::nullopt;
  // .../PID/fd or .../PID/task/TID/fd
  std::string_view path(target, static_cast<size_t>(n));
  if (!path.ends_with("/fd")) return std::nullopt;
  path.remove_suffix(3);
  const auto last_component = [&path] {
    const size_t slash = path.rfind('/');
    std::string_view component = path.substr(slash + 1);
    path = path.substr(0, slash == std::string_view::npos ? 0 : slash);
    return component;
  };
  std::optional<int> number = DescriptorNumber(last_component());
  if (!number) return std::nullopt;
  if (path.ends_with("/task")) {
    path.remove_suffix(5);
    number = DescriptorNumber(last_component());
  }
  return number;
}

// The kernel's limit on the symbolic links of one name.
constexpr int kMaxSymbolicLinks = 40;

int ReadLinkAt(int folder, const std::string& name, std::string& target) {
  char buffer[PATH_MAX];
  const ssize_t n = readlinkat(folder, name.c_str(), buffer, sizeof buffer);
  if (n < 0) return errno;
  if (static_cast<size_t>(n) >= sizeof buffer) return ENAMETOOLONG;
  target.assign(buffer, static_cast<size_t>(n));
  return 0;
}

}  // namespace

bool IsSameFile(const struct stat& input, const struct stat& output) {
  if (S_ISREG(input.st_mode) && S_ISREG(output.st_mode)) {
    return input.st_dev == output.st_dev && input.st_ino == output.st_ino;
  }
  if (S_ISBLK(input.st_mode) && S_ISBLK(output.st_mode)) {
    return input.st_rdev == output.st_rdev;
  }
  return false;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) close(fd_);
}

int Resolve(const std::string& name, Destination& destination) {
  // The kernel's own count decides about an existing file, links in the
  // folders included.
  const int probe = open(name.c_str(), O_PATH | O_CLOEXEC);
  if (probe >= 0) {
    close(probe);
  } else if (errno == ELOOP) {
    return ELOOP;
  }
  std::string path = name;
  destination.shown_folder = FolderOf(name);
  int start = AT_FDCWD;  // where a relative path starts
  for (int links = 0;;) {
    OwnedFd folder(openat(start, FolderOf(path).c_str(),
                          O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
      destination.folder_failed = true;
      return errno;
    }
    destination.folder = std::move(folder);
    destination.name = BaseOf(path);
    const int at = destination.folder.get();
    if (destination.name.empty() || destination.name == "." ||
        destination.name == "..") {
      return EISDIR;
    }
    // A descriptor's entry looks like a link to a name that may be gone.
    destination.process = DescriptorFolderProcess(at);
    if (destination.process) return 0;
    if (fstatat(at, destination.name.c_str(), &destination.status,
                AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISLNK(destination.status.st_mode)) {
      destination.exists = true;
      return 0;
    }
    if (++links > kMaxSymbolicLinks) return ELOOP;
    if (const int error = ReadLinkAt(at, destination.name, path); error) {
      return error;
    }
    destination.shown_folder = FolderOfTarget(destination.shown_folder, path);
    start = at;
  }
}

std::optional<int> DescriptorNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::optional<int> ShellDescriptorName(std::string_view name) {
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  if (!name.starts_with("/dev/fd/")) return std::nullopt;
  return DescriptorNumber(name.substr(8));
}

int OwnDescriptorOf(const struct stat& status) {
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return -1;
  int found = -1;
  while (const struct dirent* entry = readdir(descriptors)) {
    const std::optional<int> fd = DescriptorNumber(entry->d_name);
    if (!fd || *fd == dirfd(descriptors) || (found >= 0 && *fd > found)) {
      continue;
    }
    struct stat own;
    const int flags = fcntl(*fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY ||
        fstat(*fd, &own) != 0) {
      continue;
    }
    if (own.st_dev == status.st_dev && own.st_ino == status.st_ino) {
      found = *fd;
    }
  }
  closedir(descriptors);
  return found;
}

}  // namespace cmf2inc
