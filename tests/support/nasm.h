#ifndef CMF2INC_TESTS_SUPPORT_NASM_H_
#define CMF2INC_TESTS_SUPPORT_NASM_H_

#include <string>
#include <vector>

#include "support/run_program.h"

namespace cmf2inc::testing {

struct NasmRun {
  bool ran = false;      // NASM exited 0
  std::string messages;  // whatever it printed
  std::string output;    // the object or the flat binary it made
};

// Runs NASM on `source`, a file in `folder`, with every warning on, in
// output format `format`, and with the player routine's folder and `folder`
// on the include path.
NasmRun RunNasm(const TemporaryFolder& folder, const std::string& source,
                const std::string& format = "bin",
                const std::vector<std::string>& options = {});

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_NASM_H_
