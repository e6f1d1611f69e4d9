#include "common/status.h"

#include <cassert>
#include <cstring>

namespace cmf2inc {

Status Status::SystemFailure(ExitStatus exit_status, int error) {
  assert(exit_status != kExitCompleted && error != 0);
  return Status(exit_status, std::strerror(error));
}

}  // namespace cmf2inc
