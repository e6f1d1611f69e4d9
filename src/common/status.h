#ifndef CMF2INC_COMMON_STATUS_H_
#define CMF2INC_COMMON_STATUS_H_

#include <string>
#include <string_view>
#include <utility>

#include "common/exit_status.h"

namespace cmf2inc {

// How an operation at the edge of a run went: every step that reads or
// writes a file, and every check of what the user asked for, returns one.
// A failure carries the exit status it earns, the reason its message gives
// and the file it is about, so whoever ends the run prints
// "PROGRAM: FILE: reason" and needs neither an errno, a table nor the
// failed file passed on the side.
class [[nodiscard]] Status {
 public:
  Status() = default;  // done
  static Status Failure(ExitStatus exit_status, std::string reason) {
    return Status(exit_status, std::move(reason));
  }
  // A failed system call: the reason is the errno's text.
  static Status SystemFailure(ExitStatus exit_status, int error);

  bool ok() const { return exit_status_ == kExitCompleted; }
  ExitStatus exit_status() const { return exit_status_; }
  const std::string& reason() const { return reason_; }
  // The file the failure is about, as messages name it; empty until the
  // step that knows the file says it.
  const std::string& file() const { return file_; }

  // The same status, about `file`, unless it already names one: the
  // innermost step that knows the file wins.
  Status About(std::string_view file) && {
    if (!ok() && file_.empty()) file_ = file;
    return std::move(*this);
  }

 private:
  Status(ExitStatus exit_status, std::string reason)
      : exit_status_(exit_status), reason_(std::move(reason)) {}

  ExitStatus exit_status_ = kExitCompleted;
  std::string reason_;
  std::string file_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_STATUS_H_
