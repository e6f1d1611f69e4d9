#include "files/deadly_signals.h"

#include <limits.h>
#include <unistd.h>

#include <cassert>
#include <cstring>

namespace cmf2inc {
namespace {

// The hidden names of the process, for the handler to remove: each one's
// folder descriptor and its name there. They change only with signals
// blocked. The preview writes six outputs at the most (the WAV, the log,
// the report, the DRO, IMF and VGM files), the converter two; a name that
// found no slot would be left by a signal, so there is room to spare.
struct HiddenNameSlot {
  volatile sig_atomic_t folder = -1;
  char name[NAME_MAX + 1];
};
constexpr int kHiddenNameSlots = 8;
HiddenNameSlot g_hidden_names[kHiddenNameSlots];
// Set while a line on stderr waits for its end.
volatile sig_atomic_t g_stderr_line_open = 0;

void RemoveHiddenNamesAndDie(int signal_number) {
  for (const HiddenNameSlot& slot : g_hidden_names) {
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

}  // namespace

void SetStderrLineOpen(bool open) {
  if (open) CatchDeadlySignals();
  g_stderr_line_open = open ? 1 : 0;
}

void CatchDeadlySignals() {
  struct sigaction action {};
  action.sa_handler = RemoveHiddenNamesAndDie;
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

int RegisterHiddenName(int folder, const std::string& name) {
  for (int index = 0; index < kHiddenNameSlots; ++index) {
    HiddenNameSlot& slot = g_hidden_names[index];
    if (slot.folder >= 0) continue;
    assert(name.size() < sizeof slot.name);
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.folder = folder;
    return index;
  }
  assert(false && "more hidden names than the signal handler holds");
  return -1;
}

void UnregisterHiddenName(int slot) {
  if (slot >= 0) g_hidden_names[slot].folder = -1;
}

SignalsBlocked::SignalsBlocked() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &saved_);
}

SignalsBlocked::~SignalsBlocked() {
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

bool AllSignalsBlocked() {
  sigset_t all, current;
  sigfillset(&all);
  if (sigprocmask(SIG_BLOCK, nullptr, &current) != 0) return false;
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    if (sigismember(&all, signal_number) == 1 &&
        sigismember(&current, signal_number) != 1) {
      return false;
    }
  }
  return true;
}

}  // namespace cmf2inc
