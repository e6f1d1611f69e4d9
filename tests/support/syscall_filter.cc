#include "support/syscall_filter.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <cstddef>

namespace cmf2inc::testing {
namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArchitecture = 0;
#endif

// Where the low 32 bits of an argument lie in struct seccomp_data.
unsigned ArgumentOffset(int argument) {
  unsigned offset = offsetof(struct seccomp_data, args) + 8 * argument;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  offset += 4;
#endif
  return offset;
}

unsigned Fail(int error) {
  return SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA);
}

}  // namespace

bool SyscallFilter::Supported() { return kArchitecture != 0; }

std::vector<int> SyscallFilter::CommitCallNumbers() {
  std::vector<int> numbers = {SYS_fsync, SYS_fdatasync, SYS_linkat,
                              SYS_renameat2};
#ifdef SYS_rename
  numbers.push_back(SYS_rename);
#endif
#ifdef SYS_renameat
  numbers.push_back(SYS_renameat);
#endif
  return numbers;
}

void SyscallFilter::FailRenames(int error) {
#ifdef SYS_rename
  Add({SYS_rename, -1, 0, 0, false, Fail(error)});
#endif
#ifdef SYS_renameat
  Add({SYS_renameat, -1, 0, 0, false, Fail(error)});
#endif
  Add({SYS_renameat2, -1, 0, 0, false, Fail(error)});
}

void SyscallFilter::FailSyncs(int error) {
  for (int number : SyncCallNumbers()) {
    Add({number, -1, 0, 0, false, Fail(error)});
  }
}

void SyscallFilter::FailTemporaryFileOpens(int error) {
  // O_TMPFILE includes O_DIRECTORY; only its own bit tells it apart.
  const unsigned bit = O_TMPFILE & ~O_DIRECTORY;
#ifdef SYS_open
  Add({SYS_open, 1, bit, bit, false, Fail(error)});
#endif
  Add({SYS_openat, 2, bit, bit, false, Fail(error)});
}

void SyscallFilter::AddTo(std::vector<sock_filter>& body, const Rule& rule) {
  body.push_back(
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
  const auto number = static_cast<unsigned>(rule.number);
  if (rule.argument < 0) {
    body.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1));
  } else {
    body.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 4));
    body.push_back(
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(rule.argument)));
    body.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, rule.mask));
    body.push_back(
        BPF_JUMP(BPF_JMP | (rule.at_least ? BPF_JGE : BPF_JEQ) | BPF_K,
                 rule.value, 0, 1));
  }
  body.push_back(BPF_STMT(BPF_RET | BPF_K, rule.action));
}

std::vector<sock_filter> SyscallFilter::Program() const {
  std::vector<sock_filter> body;
  for (const Rule& rule : rules_) AddTo(body, rule);
  if (watches_outputs_) {
    for (int number : {SYS_write, SYS_close}) {
      AddTo(body, {number, 0, ~0u, 3, true, SECCOMP_RET_USER_NOTIF});
    }
  }
  if (stop_commit_calls_ || stop_syncs_) {
    for (int number :
         stop_commit_calls_ ? CommitCallNumbers() : SyncCallNumbers()) {
      AddTo(body, {number, -1, 0, 0, false, SECCOMP_RET_USER_NOTIF});
    }
  }
  assert(body.size() < 256);
  // Calls of another architecture than the program's run unfiltered.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0,
               static_cast<unsigned char>(body.size())),
  };
  program.insert(program.end(), body.begin(), body.end());
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

int SyscallFilter::Install(const std::vector<sock_filter>& program,
                           bool supervised) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  struct sock_fprog filter = {static_cast<unsigned short>(program.size()),
                              const_cast<sock_filter*>(program.data())};
  const unsigned flags = supervised ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0;
  const long result =
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter);
  if (result < 0) return -1;
  return supervised ? static_cast<int>(result) : 0;
}

}  // namespace cmf2inc::testing
