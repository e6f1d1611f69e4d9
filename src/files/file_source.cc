#include "files/file_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace cmf2inc {

FileSource::~FileSource() {
  if (fd_ >= 0) close(fd_);
}

namespace {

Status Unreadable(int error) {
  return error == 0 ? Status() : Status::SystemFailure(kExitNoInput, error);
}

// The size of a seekable file that is not a regular one (a block device),
// or -1. The offset is shared with whoever gave the descriptor, so it is
// put back.
off_t SeekableSize(int fd) {
  const off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  const off_t end = lseek(fd, 0, SEEK_END);
  lseek(fd, here, SEEK_SET);
  return end;
}

}  // namespace

Status FileSource::Open(const std::string& name, const FileRole& role) {
  role_ = &role;
  // O_NONBLOCK so that opening a FIFO does not wait for a writer: with none
  // it reads as empty. Reads then block as usual.
  fd_ = open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return Unreadable(errno);
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Unreadable(errno);
  }
  return Check();
}

// A copy of the descriptor: it is read with pread, so the caller's offset
// stays where it is.
Status FileSource::OpenStandardInput() {
  fd_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd_ < 0) return Unreadable(errno);
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0) return Unreadable(errno);
  if ((flags & O_ACCMODE) == O_WRONLY) return Unreadable(EBADF);
  return Check();
}

Status FileSource::Check() {
  if (fstat(fd_, &status_) != 0) return Unreadable(errno);
  if (S_ISDIR(status_.st_mode)) return Unreadable(EISDIR);
  // The header points to absolute offsets, so the input must seek, or be
  // read whole first.
  if (lseek(fd_, 0, SEEK_CUR) >= 0) {
    const off_t size =
        S_ISREG(status_.st_mode) ? status_.st_size : SeekableSize(fd_);
    if (size <= role_->largest) return Status();
    return Status::Failure(kExitNotConverted, std::string(role_->too_large));
  }
  if (errno != ESPIPE) return Unreadable(errno);
  if (isatty(fd_) == 1) {
    return Status::Failure(kExitNoInput, "is a terminal; give the " +
                                             std::string(role_->noun) +
                                             " as a file or on a pipe");
  }
  return ReadStream();
}

Status FileSource::ReadStream() {
  streamed_ = true;
  for (;;) {
    const size_t had = memory_.size();
    memory_.resize(had + 65536);
    const ssize_t n = read(fd_, memory_.data() + had, memory_.size() - had);
    if (n < 0 && errno == EINTR) {
      memory_.resize(had);
      continue;
    }
    if (n < 0) return Unreadable(errno);
    memory_.resize(had + static_cast<size_t>(n));
    if (n == 0) return Status();
    // Unlike a file's, a stream's size is only known once read: it
    // cannot be read as a song, like a file that cannot be opened.
    if (static_cast<int64_t>(memory_.size()) > role_->largest_stream) {
      return Status::Failure(kExitNoInput, std::string(role_->stream_too_long));
    }
  }
}

InputSource::ReadResult FileSource::ReadAt(int64_t offset, uint8_t* destination,
                                           size_t count) {
  if (streamed_) {
    return MemorySource(memory_).ReadAt(offset, destination, count);
  }
  // A file that has grown since it was checked ends at the limit.
  if (offset >= role_->largest) return {0, Status()};
  count = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(count), role_->largest - offset));
  for (;;) {
    const ssize_t n = pread(fd_, destination, count, offset);
    if (n >= 0) return {static_cast<size_t>(n), Status()};
    if (errno != EINTR) {
      return {0, Status::SystemFailure(kExitInputOutput, errno)};
    }
  }
}

}  // namespace cmf2inc
