#include "files/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "common/printable_name.h"

namespace cmf2inc {
namespace {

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
    assert(file.offset + file.signature.size() <= sizeof start);
    if (head.size() >= file.offset &&
        head.substr(file.offset).starts_with(file.signature)) {
      return &file;
    }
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

// A name that ends in / names a folder, which an output never is: a file
// there is not one, and a folder that is missing does not exist, said as a
// file or a missing folder on the way is (below); a folder is no file to
// write.
Status FolderName(std::string_view name) {
  struct stat status;
  const int error = stat(std::string(name).c_str(), &status) == 0 ? 0 : errno;
  if (error != ENOTDIR && error != ENOENT) return CannotCreate(EISDIR);
  std::string_view folder = name;
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  const std::string shown = PrintableName(folder);
  return Status::Failure(kExitCannotCreate,
                         error == ENOENT
                             ? "the folder " + shown + " does not exist"
                             : shown + " is not a folder");
}

// A folder that is missing, or is a file, is named: the system's "No such
// file or directory" would read as if the output itself were missing, as a
// song can be.
Status Unresolved(int error, const Destination& destination) {
  if (destination.folder_failed && (error == ENOENT || error == ENOTDIR)) {
    const std::string folder = PrintableName(destination.shown_folder);
    return Status::Failure(kExitCannotCreate,
                           error == ENOENT
                               ? "the folder " + folder + " does not exist"
                               : folder + " is not a folder");
  }
  return CannotCreate(error);
}

bool IsInput(const OutputRules& rules, const struct stat& output) {
  return rules.input != nullptr && IsSameFile(*rules.input, output);
}

}  // namespace

Status OutputFile::Open(std::string_view name, const OutputRules& rules) {
  assert(fd_ < 0 && folder_fd_ < 0);
  // A file size limit then fails the write, which removes the temporary
  // file and says so, instead of ending the run.
  signal(SIGXFSZ, SIG_IGN);
  display_name_ = name.empty() ? "standard output" : std::string(name);
  return OpenName(name, rules).About(display_name_);
}

Status OutputFile::OpenName(std::string_view name, const OutputRules& rules) {
  if (name.empty()) return OpenOwnDescriptor(STDOUT_FILENO, rules);
  if (name.ends_with('/')) return FolderName(name);
  if (const std::optional<int> fd = ShellDescriptorName(name)) {
    return OpenOwnDescriptor(*fd, rules);
  }

  Destination destination;
  if (const int error = Resolve(std::string(name), destination); error) {
    return Unresolved(error, destination);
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
  int error = CreateTemporary(folder_fd_, mode, fd_, temporary_);
  if (error == 0) owns_fd_ = true;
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

Status OutputFile::Write(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t written = write(fd_, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Status::SystemFailure(kExitInputOutput, errno)
          .About(display_name_);
    }
    data += written;
    n -= static_cast<size_t>(written);
    written_ += written;
  }
  return Status();
}

Status OutputFile::Commit() {
  // One stretch of blocked signals from the temporary file's last change to
  // its rename: no signal finds a hidden name, so none has to be caught to
  // remove it.
  std::optional<SignalsBlocked> blocked;
  if (folder_fd_ >= 0) blocked.emplace();
  if (Status prepared = Prepare(false); !prepared.ok()) return prepared;
  if (Status named = Name(); !named.ok()) return named;
  return Replace();
}

Status OutputFile::Prepare(bool sync) {
  return PrepareUnnamed(sync).About(display_name_);
}

Status OutputFile::PrepareUnnamed(bool sync) {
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
  // A file written directly has no name to take: it is done with here.
  if (error == 0 && !temporary) error = CloseDescriptor();
  if (error != 0) {
    Abandon();
    return Status::SystemFailure(kExitInputOutput, error);
  }
  return Status();
}

Status OutputFile::Name() {
  assert(prepared_);
  if (!owns_fd_) return Status();
  assert(folder_fd_ >= 0 && AllSignalsBlocked());
  if (temporary_.name.empty()) {
    if (const int error = LinkTemporary(fd_, folder_fd_, temporary_);
        error != 0) {
      Abandon();
      return CannotCreate(error).About(display_name_);
    }
  }
  if (const int error = CloseDescriptor(); error != 0) {
    Abandon();
    return Status::SystemFailure(kExitInputOutput, error).About(display_name_);
  }
  return Status();
}

OwnedFd OutputFile::Target() const {
  if (folder_fd_ < 0) return OwnedFd();
  return OwnedFd(openat(folder_fd_, target_name_.c_str(),
                        O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

int OutputFile::CloseDescriptor() {
  const int error = close(fd_) != 0 ? errno : 0;
  owns_fd_ = false;
  fd_ = -1;
  return error;
}

Status OutputFile::Replace() {
  assert(prepared_ && !owns_fd_);
  if (folder_fd_ < 0) return Status();
  if (const int error = RenameTemporary(folder_fd_, temporary_, target_name_);
      error != 0) {
    Abandon();
    return CannotCreate(error).About(display_name_);
  }
  CloseFolder();
  return Status();
}

void OutputFile::Abandon() {
  if (owns_fd_) close(fd_);
  owns_fd_ = false;
  fd_ = -1;
  RemoveTemporary(folder_fd_, temporary_);
  CloseFolder();
}

void OutputFile::CloseFolder() {
  if (folder_fd_ >= 0) close(folder_fd_);
  folder_fd_ = -1;
}

Status CommitTogether(std::span<OutputFile* const> outputs, bool sync) {
  Status status;
  int count = 0;
  for (OutputFile* output : outputs) {
    if (output == nullptr) continue;
    ++count;
    if (status = output->Prepare(sync); !status.ok()) break;
  }
  // The files the renames replace, held open until the stretch below is
  // over: freeing a file in its rename takes ext4 from 70 us (a few bytes)
  // to milliseconds (megabytes), which then falls after the stretch. One
  // output alone cannot be left half replaced, and spares the calls.
  std::vector<OwnedFd> replaced;
  for (OutputFile* output : outputs) {
    if (output != nullptr && status.ok() && count > 1) {
      replaced.push_back(output->Target());
    }
  }
  // The one stretch in which the outputs have names of their own: a signal
  // that comes in it waits for its end, when every output is replaced or
  // none is.
  const SignalsBlocked blocked;
  for (OutputFile* output : outputs) {
    if (output == nullptr || !status.ok()) continue;
    status = output->Name();
  }
  for (OutputFile* output : outputs) {
    if (output == nullptr) continue;
    if (status.ok()) {
      status = output->Replace();
    } else {
      output->Abandon();
    }
  }
  return status;
}

}  // namespace cmf2inc
