// The C example, examples/c/register_log.c, built as its guide says with
// one line of gcc from the demo's C listing and header, made by cmf2inc,
// and the C player: it prints the preview's register log, write for write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "score/register_log.h"
#include "support/run_program.h"

namespace cmf2inc {
namespace {

using testing::RunProgram;
using testing::RunResult;
using testing::TemporaryFolder;

const std::string kSource = CMF2INC_SOURCE_DIR;

// The demo's C listing and its declarations, as `name`.c and `name`.h in
// `folder`, made by cmf2inc with `prefix`.
void WriteCListing(const TemporaryFolder& folder, const std::string& name,
                   const std::string& prefix) {
  testing::RunOptions options;
  options.working_directory = folder.path();
  const RunResult run =
      RunProgram(CMF2INC_BINARY,
                 {"-s", "c", "--clock", "-p", prefix, "--header=" + name + ".h",
                  kSource + "/examples/demo.cmf", name + ".c"},
                 options);
  EXPECT_EQ(run.status, 0) << run.err;
}

// The example's one line of gcc, run in `folder` (paths into the source
// tree made whole), with `options` added; then the program it made.
RunResult BuildAndRun(const TemporaryFolder& folder, const std::string& song,
                      const std::string& options) {
  const std::string line = "gcc -I " + kSource + "/player -I . " + kSource +
                           "/examples/c/*.c " + kSource + "/player/cmfplay.c " +
                           song + ".c " + options;
  testing::RunOptions run_options;
  run_options.working_directory = folder.path();
  const RunResult build = RunProgram("/bin/sh", {"-c", line}, run_options);
  EXPECT_EQ(build.status, 0) << line;
  EXPECT_EQ(build.out + build.err, "") << line;
  return RunProgram(folder.PathOf("a.out"), {}, run_options);
}

TEST(CExampleTest, PrintsThePreviewsRegisterLogOfTheDemo) {
  TemporaryFolder folder;
  WriteCListing(folder, "song", "CMF_");
  const RunResult plain = BuildAndRun(folder, "song", "");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
#ifdef CMF2INC_PREVIEW_BINARY
  const RunResult preview = RunProgram(
      CMF2INC_PREVIEW_BINARY, {"--registers=" + folder.PathOf("preview.log"),
                               kSource + "/examples/demo.cmf"});
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_TRUE(testing::ReadWholeFile(folder.PathOf("preview.log")) == plain.out)
      << "the preview's log differs";
#else
  const ListingStyle style = [] {
    ListingStyle c;
    c.syntax = &kCSyntax;
    return c;
  }();
  EXPECT_TRUE(
      plain.out ==
      PlayToRegisterLog(PlayerInputOf(
          ReadListing(testing::ReadWholeFile(folder.PathOf("song.c")), style)
              .listing)))
      << "the reference player's log differs";
#endif

  // Strictly, and with another prefix and header name.
  WriteCListing(folder, "title", "Title_");
  const RunResult strict = BuildAndRun(
      folder, "title",
      "-std=c89 -pedantic -Wall -Wextra -Werror -DCMF_PREFIX=Title_ "
      "-DCMF_SONG_HEADER='\"title.h\"'");
  EXPECT_EQ(strict.status, 0);
  EXPECT_TRUE(strict.out == plain.out) << "the log differs";
}

}  // namespace
}  // namespace cmf2inc
