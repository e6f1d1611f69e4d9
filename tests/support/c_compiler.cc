#include "support/c_compiler.h"

#include <gtest/gtest.h>

namespace cmf2inc::testing {
namespace {

CompilerRun Run(const TemporaryFolder& folder, const std::string& compiler,
                const std::vector<std::string>& arguments) {
  CompilerRun run;
  const std::string path = FindOnPath(compiler);
  if (path.empty()) {
    ADD_FAILURE() << compiler << " is not on PATH (Debian: gcc, g++)";
    return run;
  }
  RunOptions options;
  options.working_directory = folder.path();
  const RunResult result = RunProgram(path, arguments, options);
  run.messages = result.out + result.err;
  run.ran = result.status == 0;
  return run;
}

}  // namespace

const std::vector<CLanguage>& CLanguages() {
  static const std::vector<CLanguage> languages = {
      {"C89", "gcc", {"-std=c89", "-pedantic", "-Wall", "-Wextra"}},
      {"C99", "gcc", {"-std=c99", "-pedantic", "-Wall", "-Wextra"}},
      {"C++", "g++", {"-x", "c++", "-Wall", "-Wextra"}},
  };
  return languages;
}

CompilerRun CompileC(const TemporaryFolder& folder, const CLanguage& language,
                     const std::string& source, const std::string& object,
                     const std::vector<std::string>& options) {
  std::vector<std::string> arguments = language.flags;
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(),
                   {"-I.", "-I" + std::string(CMF2INC_SOURCE_DIR) + "/player",
                    "-c", "-o", object, source});
  return Run(folder, language.compiler, arguments);
}

CompilerRun LinkC(const TemporaryFolder& folder,
                  const std::vector<std::string>& objects,
                  const std::string& program, bool cplusplus) {
  std::vector<std::string> arguments = {"-o", program};
  arguments.insert(arguments.end(), objects.begin(), objects.end());
  return Run(folder, cplusplus ? "g++" : "gcc", arguments);
}

}  // namespace cmf2inc::testing
