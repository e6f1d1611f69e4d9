#ifndef CMF2INC_TESTS_SUPPORT_TEMPORARY_KINDS_H_
#define CMF2INC_TESTS_SUPPORT_TEMPORARY_KINDS_H_

#include <gtest/gtest.h>

#include <cerrno>

#include "support/run_program.h"
#include "support/syscall_filter.h"

namespace cmf2inc::testing {

// A temporary file of each kind that the outputs write: an unnamed one, and
// the named one of a file system that has no unnamed ones.
enum class Temporary { kUnnamed, kNamed };
inline constexpr Temporary kTemporaries[] = {Temporary::kUnnamed,
                                             Temporary::kNamed};

inline const char* NameOf(Temporary temporary) {
  return temporary == Temporary::kUnnamed ? "unnamed temporary file"
                                          : "named temporary file";
}

// A run whose outputs get a temporary file of that kind.
inline RunOptions With(Temporary temporary) {
  RunOptions options;
  if (temporary == Temporary::kNamed) {
    options.filter.FailTemporaryFileOpens(EOPNOTSUPP);
  }
  return options;
}

}  // namespace cmf2inc::testing

// The tests that make system calls fail need the filter.
#define SKIP_WITHOUT_SYSCALL_FILTER()                         \
  if (!::cmf2inc::testing::SyscallFilter::Supported()) {      \
    GTEST_SKIP() << "no system call filter for this machine"; \
  }

#endif  // CMF2INC_TESTS_SUPPORT_TEMPORARY_KINDS_H_
