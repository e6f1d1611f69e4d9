#include "files/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "files/deadly_signals.h"

namespace cmf2inc {
namespace {

// A hidden name for the temporary file, unlikely to be taken.
std::string RandomHiddenName() {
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

int CreateUnnamedTemporary(int folder, mode_t mode, int& fd) {
  // It gets its name through /proc/self/fd; without that, a named one.
  if (access("/proc/self/fd", X_OK) != 0) return EOPNOTSUPP;
  fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  return fd < 0 ? errno : 0;
}

int CreateNamedTemporary(int folder, mode_t mode, int& fd,
                         TemporaryName& name) {
  const SignalsBlocked blocked;
  CatchDeadlySignals();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string hidden = RandomHiddenName();
    fd = openat(folder, hidden.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      name.name = std::move(hidden);
      name.slot = RegisterHiddenName(folder, name.name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

int CreateTemporary(int folder, mode_t mode, int& fd, TemporaryName& name) {
  const int error = CreateUnnamedTemporary(folder, mode, fd);
  // What a file system without unnamed files says.
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    return CreateNamedTemporary(folder, mode, fd, name);
  }
  return error;
}

int LinkTemporary(int fd, int folder, TemporaryName& name) {
  assert(AllSignalsBlocked());
  char source[32];
  std::snprintf(source, sizeof source, "/proc/self/fd/%d", fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string taken = RandomHiddenName();
    if (linkat(AT_FDCWD, source, folder, taken.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      name.name = std::move(taken);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int RenameTemporary(int folder, TemporaryName& name,
                    const std::string& target) {
  assert(AllSignalsBlocked());
  if (renameat(folder, name.name.c_str(), folder, target.c_str()) != 0) {
    return errno;
  }
  UnregisterHiddenName(name.slot);
  name = TemporaryName();
  return 0;
}

void RemoveTemporary(int folder, TemporaryName& name) {
  if (name.name.empty()) return;
  const SignalsBlocked blocked;
  unlinkat(folder, name.name.c_str(), 0);
  UnregisterHiddenName(name.slot);
  name = TemporaryName();
}

}  // namespace cmf2inc
