#ifndef CMF2INC_FILES_DEADLY_SIGNALS_H_
#define CMF2INC_FILES_DEADLY_SIGNALS_H_

#include <signal.h>

#include <string>

namespace cmf2inc {

// What a signal that ends the run does before the process dies of it:
// removes the hidden names of the outputs' temporary files and ends a line
// left open on standard error. A signal handler reaches only what the whole
// process shares, so this is the one state of the files that is not a
// run's own.

// Tells the handler that a line on standard error waits for its end (a
// progress bar): a signal that ends the run ends the line first, so the
// shell's prompt does not land in it.
void SetStderrLineOpen(bool open);

// Catches every signal whose default action ends the process, SIGKILL
// aside (and SIGXFSZ, which the outputs ignore), unless it was ignored when
// the run began: a caller's SIG_IGN (nohup, a background job) stays.
void CatchDeadlySignals();

// Gives the handler `name` in `folder` to remove; returns the slot it takes
// there. Call with signals blocked, and with a name shorter than NAME_MAX.
int RegisterHiddenName(int folder, const std::string& name);
// Takes the name in `slot` away again (nothing for -1). Call with signals
// blocked.
void UnregisterHiddenName(int slot);

// Holds every signal back while it lives, so that the handler never sees a
// name that is not (or no longer) ours, and a signal that comes meanwhile
// is handled only once the stretch it guards is done.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Whether every signal that can be held back is, for assertions.
bool AllSignalsBlocked();

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_DEADLY_SIGNALS_H_
