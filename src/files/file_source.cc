#include "files/file_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace cmf2inc {

FileSource::~FileSource() {
  if (fd_ >= 0) close(fd_);
}

namespace {

Status Unreadable(int error) {
  return error == 0 ? Status() : Status::SystemFailure(kExitNoInput, error);
}

}  // namespace

Status FileSource::Open(const std::string& name) {
  // O_NONBLOCK so that a FIFO with no writer is refused below instead of
  // waiting for one; reads then block as usual.
  fd_ = open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return Unreadable(errno);
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Unreadable(errno);
  }
  return Unreadable(Check());
}

// A copy of the descriptor: it is read with pread, so the caller's offset
// stays where it is.
Status FileSource::OpenStandardInput() {
  fd_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd_ < 0) return Unreadable(errno);
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0) return Unreadable(errno);
  if ((flags & O_ACCMODE) == O_WRONLY) return Unreadable(EBADF);
  return Unreadable(Check());
}

int FileSource::Check() {
  if (fstat(fd_, &status_) != 0) return errno;
  if (S_ISDIR(status_.st_mode)) return EISDIR;
  // The header points to absolute offsets, so the input must seek.
  if (lseek(fd_, 0, SEEK_CUR) < 0) return errno;
  return 0;
}

InputSource::ReadResult FileSource::ReadAt(int64_t offset,
                                           uint8_t* destination,
                                           size_t count) {
  for (;;) {
    const ssize_t n = pread(fd_, destination, count, offset);
    if (n >= 0) return {static_cast<size_t>(n), Status()};
    if (errno != EINTR) {
      return {0, Status::SystemFailure(kExitInputOutput, errno)};
    }
  }
}

}  // namespace cmf2inc
