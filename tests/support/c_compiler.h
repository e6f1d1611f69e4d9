#ifndef CMF2INC_TESTS_SUPPORT_C_COMPILER_H_
#define CMF2INC_TESTS_SUPPORT_C_COMPILER_H_

#include <string>
#include <vector>

#include "support/run_program.h"

namespace cmf2inc::testing {

// A language that C listings and the C player are compiled as, with every
// warning on that its users turn on.
struct CLanguage {
  const char* name;      // "C89"
  const char* compiler;  // "gcc"
  std::vector<std::string> flags;
};

// gcc -std=c89 -pedantic, gcc -std=c99 -pedantic and g++, each with -Wall
// -Wextra.
const std::vector<CLanguage>& CLanguages();

struct CompilerRun {
  bool ran = false;      // the compiler exited 0
  std::string messages;  // whatever it printed
};

// Compiles `source`, a file in `folder`, as `language` into the object
// `object`, with `folder` and the player's folder on the include path.
CompilerRun CompileC(const TemporaryFolder& folder, const CLanguage& language,
                     const std::string& source, const std::string& object,
                     const std::vector<std::string>& options = {});

// Links `objects` in `folder` into the program `program`, with g++ when
// any unit is C++.
CompilerRun LinkC(const TemporaryFolder& folder,
                  const std::vector<std::string>& objects,
                  const std::string& program, bool cplusplus = false);

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_C_COMPILER_H_
