/*
 * Assembles one source inside a test's folder and gathers the outcome. NASM runs with that folder
 * as its working directory, so `source` can be a bare name and the result lands there as nasm.out.
 * `ran` stays false and `output` empty when NASM is not found or exits with a nonzero status.
 */
#include "support/nasm.h"

#include <gtest/gtest.h>

namespace cmf2inc::testing {

NasmRun RunNasm(const TemporaryFolder& folder, const std::string& source,
                const std::string& format,
                const std::vector<std::string>& options) {
  NasmRun run;
  const std::string nasm = FindOnPath("nasm");
  if (nasm.empty()) {
    ADD_FAILURE() << "nasm is not on PATH (Debian: nasm)";
    return run;
  }
  std::vector<std::string> arguments = {
      "-f", format, "-w+all",
      "-I" + std::string(CMF2INC_SOURCE_DIR) + "/player/",
      "-I" + folder.path() + "/"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"-o", "nasm.out", source});
  RunOptions run_options;
  run_options.working_directory = folder.path();
  const RunResult result = RunProgram(nasm, arguments, run_options);
  run.messages = result.out + result.err;
  run.ran = result.status == 0;
  if (run.ran) run.output = ReadWholeFile(folder.PathOf("nasm.out"));
  return run;
}

}  // namespace cmf2inc::testing
