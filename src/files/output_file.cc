#include "files/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "common/printable_name.h"

namespace cmf2inc {
namespace {

// ---- The temporary file and the signals that would end the run

// The named temporary files of the process, for the signal handler to
// remove: each one's folder descriptor and its name there. They change only
// with signals blocked. A program writes a few outputs at the most.
struct TemporarySlot {
  volatile sig_atomic_t folder = -1;
  char name[NAME_MAX + 1];
};
constexpr int kTemporarySlots = 4;
TemporarySlot g_temporaries[kTemporarySlots];
// Set while a line on stderr waits for its end (a progress bar).
volatile sig_atomic_t g_stderr_line_open = 0;

void RemoveTemporaryAndDie(int signal_number) {
  for (const TemporarySlot& slot : g_temporaries) {
    if (slot.folder >= 0) unlinkat(slot.folder, slot.name, 0);
  }
  if (g_stderr_line_open) {
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
  }
  // Dying of the same signal tells the caller what ended the run.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
}

// Every signal whose default action ends the process, SIGKILL aside (and
// SIGXFSZ, which the program ignores), catches the run unless it was
// ignored when the run began: a caller's SIG_IGN (nohup, a background job)
// stays.
void CatchDeadlySignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndDie;
  sigfillset(&action.sa_mask);
  const auto catch_signal = [&action](int signal_number) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    if (current.sa_handler == SIG_IGN) return;
    sigaction(signal_number, &action, nullptr);
  };
  for (int signal_number :
       {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
        SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,
        SIGVTALRM, SIGPROF, SIGIO, SIGSYS}) {
    catch_signal(signal_number);
  }
#ifdef SIGSTKFLT
  catch_signal(SIGSTKFLT);
#endif
#ifdef SIGPWR
  catch_signal(SIGPWR);
#endif
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    catch_signal(signal_number);
  }
}

// Holds every signal back while the temporary file gets or loses its name,
// so the handler never sees a name that is not (or no longer) ours.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Returns the slot taken; signals are blocked.
int RegisterTemporary(int folder, const std::string& name) {
  for (int index = 0; index < kTemporarySlots; ++index) {
    TemporarySlot& slot = g_temporaries[index];
    if (slot.folder >= 0) continue;
    assert(name.size() < sizeof slot.name);
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.folder = folder;
    return index;
  }
  assert(false && "more temporary files than the signal handler holds");
  return -1;
}

void UnregisterTemporary(int index) {
  if (index >= 0) g_temporaries[index].folder = -1;
}

// A hidden name for the temporary file, unlikely to be taken.
std::string TemporaryName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof random)) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(getpid()) << 16);
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
      byte ^= static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string name = ".cmf2inc-";
  for (unsigned char byte : random) name += kLetters[byte % 62];
  return name;
}

constexpr int kNameAttempts = 100;

// ---- Names: folders, symbolic links and descriptors

// A descriptor closed when it goes.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) close(fd_);
  }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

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

// A decimal number as the kernel names a descriptor: no sign, no leading
// zero.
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

// The names the shell itself treats as descriptors, /dev or not.
std::optional<int> ShellDescriptorName(std::string_view name) {
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  if (!name.starts_with("/dev/fd/")) return std::nullopt;
  return DescriptorNumber(name.substr(8));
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

// Where a name leads once every symbolic link is followed: a descriptor of
// a process, or a name in a folder, which may exist.
struct Destination {
  OwnedFd folder;                // opened O_PATH
  std::string name;              // in `folder`
  std::string shown_folder;      // `folder` as messages name it
  std::optional<pid_t> process;  // set: `name` is a descriptor of it
  bool exists = false;
  struct stat status {};
};

int ReadLinkAt(int folder, const std::string& name, std::string& target) {
  char buffer[PATH_MAX];
  const ssize_t n = readlinkat(folder, name.c_str(), buffer, sizeof buffer);
  if (n < 0) return errno;
  if (static_cast<size_t>(n) >= sizeof buffer) return ENAMETOOLONG;
  target.assign(buffer, static_cast<size_t>(n));
  return 0;
}

// Follows `name` as an open for writing would; returns 0 or the errno.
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
    if (folder.get() < 0) return errno;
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

// This process's own writable descriptor of the file `status` describes,
// or -1.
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

// The protected file that `name` in `folder` is, or nullptr; a file that
// cannot be read is none.
const ProtectedFile* ProtectedFileAt(int folder, const char* name,
                                     std::span<const ProtectedFile> files) {
  const int fd =
      openat(folder, name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  char start[16];
  const ssize_t n = pread(fd, start, sizeof start, 0);
  close(fd);
  const std::string_view head(start, n > 0 ? static_cast<size_t>(n) : 0);
  for (const ProtectedFile& file : files) {
    assert(file.signature.size() <= sizeof start);
    if (head.starts_with(file.signature)) return &file;
  }
  return nullptr;
}

Status CannotCreate(int error) {
  return Status::SystemFailure(kExitCannotCreate, error);
}

Status SameAsInput() {
  return Status::Failure(kExitCannotCreate,
                         "is the input file; it would be replaced");
}

bool IsInput(const OutputRules& rules, const struct stat& output) {
  return rules.input != nullptr && IsSameFile(*rules.input, output);
}

}  // namespace

void SetStderrLineOpen(bool open) {
  if (open) CatchDeadlySignals();
  g_stderr_line_open = open ? 1 : 0;
}

bool IsSameFile(const struct stat& input, const struct stat& output) {
  if (S_ISREG(input.st_mode) && S_ISREG(output.st_mode)) {
    return input.st_dev == output.st_dev && input.st_ino == output.st_ino;
  }
  if (S_ISBLK(input.st_mode) && S_ISBLK(output.st_mode)) {
    return input.st_rdev == output.st_rdev;
  }
  return false;
}

Status OutputFile::Open(std::string_view name, const OutputRules& rules) {
  assert(fd_ < 0 && folder_fd_ < 0);
  // A file size limit then fails the write, which removes the temporary
  // file and says so, instead of ending the run.
  signal(SIGXFSZ, SIG_IGN);
  display_name_ = name.empty() ? "standard output" : std::string(name);
  if (name.empty()) return OpenOwnDescriptor(STDOUT_FILENO, rules);
  if (name.ends_with('/')) return CannotCreate(EISDIR);
  if (const std::optional<int> fd = ShellDescriptorName(name)) {
    return OpenOwnDescriptor(*fd, rules);
  }

  Destination destination;
  if (const int error = Resolve(std::string(name), destination); error) {
    return CannotCreate(error);
  }
  if (destination.process) {
    const std::optional<int> fd = DescriptorNumber(destination.name);
    if (!fd) return CannotCreate(ENOENT);
    if (*destination.process == getpid()) {
      destination.folder = OwnedFd();
      return OpenOwnDescriptor(*fd, rules);
    }
    return OpenOtherDescriptor(destination.folder.get(), destination.name,
                               rules);
  }
  if (!destination.exists) {
    struct stat folder;
    if (fstat(destination.folder.get(), &folder) != 0) {
      return CannotCreate(errno);
    }
    identity_ = {folder.st_dev, folder.st_ino, destination.name};
    return OpenTemporary(destination.folder.release(), destination.name,
                         destination.shown_folder, nullptr, rules);
  }
  const struct stat existing = destination.status;
  identity_ = {existing.st_dev, existing.st_ino, ""};
  const int folder = destination.folder.get();
  if (const Status refused =
          OpenExisting(folder, destination.name, existing, rules);
      !refused.ok() || fd_ >= 0) {
    return refused;
  }
  return OpenTemporary(destination.folder.release(), destination.name,
                       destination.shown_folder, &existing, rules);
}

// An existing file: refused, written directly when it is not a regular
// file (fd_ is then open), or else to be replaced.
Status OutputFile::OpenExisting(int folder, const std::string& name,
                                const struct stat& existing,
                                const OutputRules& rules) {
  if (IsInput(rules, existing)) return SameAsInput();
  if (S_ISDIR(existing.st_mode)) return CannotCreate(EISDIR);
  if (!S_ISREG(existing.st_mode)) {
    fd_ = openat(folder, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return CannotCreate(errno);
    owns_fd_ = true;
    return Status();
  }
  // Refuse what an ordinary create would refuse; opening without O_TRUNC
  // leaves the file as it is.
  const int probe =
      openat(folder, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (probe < 0) return CannotCreate(errno);
  close(probe);
  if (const ProtectedFile* file =
          ProtectedFileAt(folder, name.c_str(), rules.protected_files)) {
    return Status::Failure(kExitCannotCreate, "is " + std::string(file->kind) +
                                                  "; not replacing it");
  }
  return Status();
}

Status OutputFile::OpenOwnDescriptor(int fd, const OutputRules& rules) {
  struct stat status;
  if (fstat(fd, &status) != 0) return CannotCreate(errno);
  identity_ = {status.st_dev, status.st_ino, ""};
  if (IsInput(rules, status)) return SameAsInput();
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return CannotCreate(errno);
  if ((flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY) {
    return CannotCreate(EBADF);
  }
  fd_ = fd;
  return Status();
}

Status OutputFile::OpenOtherDescriptor(int folder, const std::string& name,
                                       const OutputRules& rules) {
  struct stat status;
  if (fstatat(folder, name.c_str(), &status, 0) != 0) {
    return CannotCreate(errno);
  }
  identity_ = {status.st_dev, status.st_ino, ""};
  if (IsInput(rules, status)) return SameAsInput();
  if (S_ISDIR(status.st_mode)) return CannotCreate(EISDIR);
  // The other process's file may be ours too, as a shell's output is.
  if (const int own = OwnDescriptorOf(status); own >= 0) {
    fd_ = own;
    return Status();
  }
  // Its name may be gone or taken by another file: only the descriptor's
  // entry still leads to it.
  fd_ = openat(folder, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return CannotCreate(errno);
  owns_fd_ = true;
  truncate_at_commit_ = S_ISREG(status.st_mode);
  return Status();
}

Status OutputFile::OpenTemporary(int folder, const std::string& name,
                                 const std::string& shown_folder,
                                 const struct stat* replaced,
                                 const OutputRules& rules) {
  folder_fd_ = folder;
  target_name_ = name;
  // A new file is created as an ordinary create would (0666 less the umask,
  // or the folder's default ACL); a replaced one gets its mode below.
  const mode_t mode = replaced == nullptr ? 0666 : 0600;
  int error = CreateUnnamedTemporary(mode);
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    error = CreateNamedTemporary(mode);
  }
  if (error != 0) {
    Abandon();
    if (replaced == nullptr) return CannotCreate(error);
    return Status::Failure(
        kExitCannotCreate,
        "cannot create a temporary file in " + PrintableName(shown_folder) +
            ": " + std::strerror(error) + " (the " + std::string(rules.what) +
            " is only ever replaced whole)");
  }
  if (replaced != nullptr) {
    // Owner first: giving a file away clears its set-user-ID and
    // set-group-ID bits. Only root can give it away; for others this keeps
    // what it can.
    [[maybe_unused]] const int ignored =
        fchown(fd_, replaced->st_uid, replaced->st_gid);
    if (fchmod(fd_, replaced->st_mode & 07777) != 0) {
      error = errno;
      Abandon();
      return CannotCreate(error);
    }
    // Writing clears those bits again unless root writes.
    if ((replaced->st_mode & (S_ISUID | S_ISGID)) != 0) {
      set_id_mode_ = replaced->st_mode & 07777;
    }
  }
  return Status();
}

int OutputFile::CreateUnnamedTemporary(mode_t mode) {
  // It gets its name through /proc/self/fd; without that, a named one.
  if (access("/proc/self/fd", X_OK) != 0) return EOPNOTSUPP;
  fd_ = openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ < 0) return errno;
  owns_fd_ = true;
  return 0;
}

int OutputFile::CreateNamedTemporary(mode_t mode) {
  const SignalsBlocked blocked;
  CatchDeadlySignals();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = TemporaryName();
    fd_ = openat(folder_fd_, name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      owns_fd_ = true;
      temporary_name_ = std::move(name);
      temporary_slot_ = RegisterTemporary(folder_fd_, temporary_name_);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Links the unnamed temporary file into its folder under a hidden name.
int OutputFile::NameTemporary(HiddenName hidden) {
  char source[32];
  std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd_);
  const SignalsBlocked blocked;
  if (hidden == HiddenName::kSeenBySignals) CatchDeadlySignals();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = TemporaryName();
    if (linkat(AT_FDCWD, source, folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      temporary_name_ = std::move(name);
      if (hidden == HiddenName::kSeenBySignals) {
        temporary_slot_ = RegisterTemporary(folder_fd_, temporary_name_);
      }
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

Status OutputFile::Write(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t written = write(fd_, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Status::SystemFailure(kExitInputOutput, errno);
    }
    data += written;
    n -= static_cast<size_t>(written);
    written_ += written;
  }
  return Status();
}

Status OutputFile::Commit() {
  // An unnamed temporary file gets its hidden name and the target's in one
  // stretch of blocked signals, so no signal ever finds the hidden name,
  // and none has to be caught to remove it.
  std::optional<SignalsBlocked> blocked;
  if (folder_fd_ >= 0) blocked.emplace();
  if (Status prepared = Prepare(false, HiddenName::kHeldBack); !prepared.ok()) {
    return prepared;
  }
  return Replace();
}

Status OutputFile::Prepare(bool sync) {
  return Prepare(sync, HiddenName::kSeenBySignals);
}

Status OutputFile::Prepare(bool sync, HiddenName hidden) {
  assert(!prepared_);
  prepared_ = true;
  if (!owns_fd_) return Status();
  const bool temporary = folder_fd_ >= 0;
  if (set_id_mode_ != 0 && fchmod(fd_, set_id_mode_) != 0) {
    const int error = errno;
    Abandon();
    return CannotCreate(error);
  }
  int error = 0;
  if (truncate_at_commit_ && ftruncate(fd_, written_) != 0) error = errno;
  // Only a file of our own is synced: a FIFO or a device cannot be.
  if (error == 0 && sync && temporary && fsync(fd_) != 0) error = errno;
  if (error != 0) {
    Abandon();
    return Status::SystemFailure(kExitInputOutput, error);
  }
  if (temporary && temporary_name_.empty()) {
    if (const int link_error = NameTemporary(hidden); link_error != 0) {
      Abandon();
      return CannotCreate(link_error);
    }
  }
  if (close(fd_) != 0) error = errno;
  owns_fd_ = false;
  fd_ = -1;
  if (error != 0) {
    Abandon();
    return Status::SystemFailure(kExitInputOutput, error);
  }
  return Status();
}

Status OutputFile::Replace() {
  assert(prepared_ && !owns_fd_);
  if (folder_fd_ < 0) return Status();
  int error = 0;
  {
    const SignalsBlocked blocked;
    if (renameat(folder_fd_, temporary_name_.c_str(), folder_fd_,
                 target_name_.c_str()) != 0) {
      error = errno;
    } else {
      UnregisterTemporary(temporary_slot_);
      temporary_slot_ = -1;
      temporary_name_.clear();
    }
  }
  if (error != 0) {
    Abandon();
    return CannotCreate(error);
  }
  CloseFolder();
  return Status();
}

Status CommitTogether(std::span<OutputFile* const> outputs,
                      const OutputFile** failed) {
  Status status;
  for (OutputFile* output : outputs) {
    if (output == nullptr) continue;
    if (status = output->Prepare(true); !status.ok()) {
      *failed = output;
      break;
    }
  }
  for (OutputFile* output : outputs) {
    if (output == nullptr) continue;
    if (status.ok()) {
      if (status = output->Replace(); !status.ok()) *failed = output;
    } else {
      output->Abandon();
    }
  }
  return status;
}

void OutputFile::Abandon() {
  if (owns_fd_) close(fd_);
  owns_fd_ = false;
  fd_ = -1;
  if (!temporary_name_.empty()) {
    const SignalsBlocked blocked;
    unlinkat(folder_fd_, temporary_name_.c_str(), 0);
    UnregisterTemporary(temporary_slot_);
    temporary_slot_ = -1;
    temporary_name_.clear();
  }
  CloseFolder();
}

void OutputFile::CloseFolder() {
  if (folder_fd_ >= 0) close(folder_fd_);
  folder_fd_ = -1;
}

}  // namespace cmf2inc
