// The C example, examples/c/register_log.c, built as its guide says with
// one line of gcc from the demo's C listing and header, made by cmf2inc,
// and the C player: it prints the preview's register log, write for write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "score/register_log.h"
#include "support/fixtures.h"
#include "support/player_songs.h"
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

  // Repeated twice, as the preview's --loops=2.
  const RunResult looped = BuildAndRun(folder, "song", "-DCMF_LOOPS=2");
  EXPECT_EQ(looped.status, 0);
  const std::string song =
      testing::ReadWholeFile(kSource + "/examples/demo.cmf");
  const ListingReading reading = ReadListing(
      testing::ConvertBytes(std::vector<uint8_t>(song.begin(), song.end()))
          .listing);
  EXPECT_TRUE(looped.out ==
              PlayToRegisterLog(PlayerInputOf(reading.listing), 2))
      << "the log of two loops differs";
}

// A listing with the extensions, told to the compiler: its drums, voices
// and loop, repeated twice as the preview's --loops=2.
TEST(CExampleTest, PlaysAListingsExtensionsAsThePreviewDoes) {
  TemporaryFolder folder;
  const std::vector<uint8_t> song = testing::RhythmModeSong();
  ASSERT_TRUE(testing::WriteWholeFile(folder.PathOf("drums.cmf"),
                                      std::string(song.begin(), song.end())));
  const std::vector<std::string> extensions = {"--rhythm", "--loop=step:12",
                                               "--voices=1-5"};
  std::vector<std::string> arguments = {"-s", "c", "--header=drums.h"};
  arguments.insert(arguments.end(), extensions.begin(), extensions.end());
  arguments.insert(arguments.end(), {"drums.cmf", "drums.c"});
  testing::RunOptions options;
  options.working_directory = folder.path();
  const RunResult made = RunProgram(CMF2INC_BINARY, arguments, options);
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult run = BuildAndRun(
      folder, "drums",
      "-std=c89 -pedantic -Wall -Wextra -Werror -DCMF_RHYTHM -DCMF_VOICES "
      "-DCMF_LOOP -DCMF_LOOPS=2 -DCMF_SONG_HEADER='\"drums.h\"'");
  EXPECT_EQ(run.status, 0);
  ListingStyle style;
  style.syntax = &kCSyntax;
  style.releases = true;  // --rhythm fits the song, keeping its releases
  const std::string expected = PlayToRegisterLog(
      PlayerInputOf(
          ReadListing(testing::ReadWholeFile(folder.PathOf("drums.c")), style)
              .listing),
      2);
  EXPECT_NE(expected.find(" BD 3"), std::string::npos) << "drums hit";
  EXPECT_TRUE(run.out == expected) << "the reference player's log differs";
#ifdef CMF2INC_PREVIEW_BINARY
  std::vector<std::string> preview = extensions;
  preview.insert(preview.end(),
                 {"--loops=2", "--registers=preview.log", "drums.cmf"});
  EXPECT_EQ(RunProgram(CMF2INC_PREVIEW_BINARY, preview, options).status, 0);
  EXPECT_TRUE(testing::ReadWholeFile(folder.PathOf("preview.log")) == run.out)
      << "the preview's log differs";
#endif
}

}  // namespace
}  // namespace cmf2inc
