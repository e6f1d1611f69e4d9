#ifndef CMF2INC_FILES_OUTPUT_DESTINATION_H_
#define CMF2INC_FILES_OUTPUT_DESTINATION_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cmf2inc {

// Where an output's name leads: through symbolic links, into a folder, or
// to a descriptor of this or another process, and which file it is then.

// Whether writing `output` would overwrite `input`: the same regular file
// (device and inode) or the same block device (device number). Character
// devices such as /dev/null may be both.
bool IsSameFile(const struct stat& input, const struct stat& output);

// Which file an output writes, once every symbolic link is followed: an
// existing file or descriptor by its device and inode, a file still to be
// made by its folder's and its name there. Two outputs of one run that have
// the same would replace or garble each other.
struct OutputIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for an existing file

  bool operator==(const OutputIdentity&) const = default;
};

// A descriptor closed when it goes.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd();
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

// Where a name leads once every symbolic link is followed: a descriptor of
// a process, or a name in a folder, which may exist.
struct Destination {
  OwnedFd folder;                // opened O_PATH
  std::string name;              // in `folder`
  std::string shown_folder;      // `folder` as messages name it
  std::optional<pid_t> process;  // set: `name` is a descriptor of it
  bool exists = false;
  struct stat status {};  // of the existing file, its links followed
  // Set with a failure: `shown_folder` itself cannot be opened (ENOENT: it
  // does not exist; ENOTDIR: it, or a folder on its way, is a file).
  bool folder_failed = false;
};

// Follows `name` as an open for writing would, to `destination`; returns 0
// or the errno (ELOOP past the kernel's limit of links).
int Resolve(const std::string& name, Destination& destination);

// A decimal number as the kernel names a descriptor: no sign, no leading
// zero.
std::optional<int> DescriptorNumber(std::string_view digits);

// The names the shell itself treats as descriptors, /dev or not:
// /dev/stdout, /dev/stderr and /dev/fd/N.
std::optional<int> ShellDescriptorName(std::string_view name);

// This process's own writable descriptor of the file `status` describes,
// or -1.
int OwnDescriptorOf(const struct stat& status);

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_OUTPUT_DESTINATION_H_
