// The signals that would end a run: the run that one ends leaves no
// temporary file, and those its caller ignores stay ignored.
#include "files/deadly_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/program_fixture.h"
#include "support/temporary_kinds.h"

namespace cmf2inc {
namespace {

using testing::DemoSong;
using testing::ExpectedListing;
using testing::kOldListing;
using testing::kTemporaries;
using testing::NameOf;
using testing::RunOptions;
using testing::RunResult;
using testing::Temporary;
using testing::With;

class DeadlySignalsTest : public testing::ProgramFixture {
 protected:
  // Replaces OLD.INC, stopping the run at its first write to the listing to
  // hand it to `at_write`, which gets the pid and the folder's entries then.
  RunResult RunStopped(
      RunOptions options,
      const std::function<void(pid_t, const std::set<std::string>&)>&
          at_write) {
    options.filter.StopOutputWrites();
    stopped_ = false;
    options.at_first_output_write = [this, &at_write](pid_t pid) {
      stopped_ = true;
      at_write(pid, Entries());
    };
    return Run({"SONG.CMF", "OLD.INC"}, options);
  }

  bool stopped_ = false;
};

std::vector<int> DeadlySignals() {
  std::vector<int> signals = {
      SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,
      SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM,
      SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,  SIGSTKFLT, SIGPWR};
  for (int number : {SIGRTMIN, SIGRTMIN + 7, SIGRTMAX}) {
    signals.push_back(number);
  }
  return signals;
}

TEST_F(DeadlySignalsTest, SignalThatEndsTheRunLeavesNoTemporaryFile) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  const std::string expected_hidden = ".cmf2inc-";
  for (Temporary temporary : kTemporaries) {
    std::vector<int> signals = DeadlySignals();
    // Only an unnamed temporary file is gone after SIGKILL too.
    if (temporary == Temporary::kUnnamed) signals.push_back(SIGKILL);
    for (int signal_number : signals) {
      SCOPED_TRACE(std::string(NameOf(temporary)) + ", " +
                   strsignal(signal_number));
      Put("OLD.INC", kOldListing);
      const std::set<std::string> before = Entries();
      RunOptions options = With(temporary);
      // A program that catches none of these signals leaves them to a
      // sanitizer's own handlers in a sanitized build, which report them and
      // exit instead of dying of them as the program does.
      const char* const asan = std::getenv("ASAN_OPTIONS");
      options.environment = {
          std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
          ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
          "handle_abort=0"};
      const RunResult run = RunStopped(
          options, [&](pid_t pid, const std::set<std::string>& entries) {
            // The named temporary file is there to be removed.
            EXPECT_EQ(entries.size(),
                      before.size() + (temporary == Temporary::kNamed));
            kill(pid, signal_number);
          });
      EXPECT_TRUE(stopped_);
      EXPECT_EQ(run.status, -1);
      EXPECT_EQ(run.signal, signal_number);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Read("OLD.INC"), kOldListing);
      EXPECT_EQ(Entries(), before);
    }
  }
}

TEST_F(DeadlySignalsTest, IgnoredSignalsStayIgnored) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  struct Case {
    int signal_number;
    bool ignored_by_caller;  // else by the program itself
  };
  const Case cases[] = {
      {SIGHUP, true},  // nohup
      {SIGINT, true},  // a background job of a non-interactive shell
      {SIGQUIT, true},
      {SIGXFSZ, false},  // a file size limit is a write error instead
  };
  const std::string expected = ExpectedListing(DemoSong(), "SONG.CMF");
  for (Temporary temporary : kTemporaries) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(temporary)) + ", " +
                   strsignal(c.signal_number));
      Put("OLD.INC", kOldListing);
      RunOptions options = With(temporary);
      if (c.ignored_by_caller) options.ignored_signals = {c.signal_number};
      const RunResult run =
          RunStopped(options, [&](pid_t pid, const std::set<std::string>&) {
            kill(pid, c.signal_number);
          });
      EXPECT_TRUE(stopped_);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Read("OLD.INC"), expected);
      EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "OLD.INC"}));
    }
  }
}

}  // namespace
}  // namespace cmf2inc
