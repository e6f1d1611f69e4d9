// The C example, examples/c/register_log.c, built as its comment says with
// one line of gcc from a C listing of the demo and the C player: it prints
// the preview's register log, write for write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/declarations_writer.h"
#include "listing/listing_player_input.h"
#include "listing/listing_reader.h"
#include "score/register_log.h"
#include "support/fixtures.h"
#include "support/player_songs.h"
#include "support/run_program.h"

namespace cmf2inc {
namespace {

using testing::ConvertBytes;
using testing::RunProgram;
using testing::RunResult;
using testing::TemporaryFolder;
using testing::WriteWholeFile;

const std::string kSource = CMF2INC_SOURCE_DIR;

// The C listing of `song` and its declarations, as `name`.c and `name`.h
// in `folder`, made with `prefix`. Returns the reference player's log.
std::string WriteCListing(const TemporaryFolder& folder,
                          const std::vector<uint8_t>& song,
                          const std::string& name, const std::string& prefix) {
  ListingStyle style;
  style.syntax = &kCSyntax;
  style.symbols = SymbolNames(prefix);
  style.clock_symbol = true;
  const auto converted = ConvertBytes(song, "demo.cmf", style);
  EXPECT_TRUE(WriteWholeFile(folder.PathOf(name + ".c"), converted.listing));
  const ParsedListing listing = ReadListing(converted.listing, style).listing;
  std::vector<char> buffer(4096);
  StringSink sink;
  ListingText text(buffer, sink);
  ListingContent content;
  content.input_name = "demo.cmf";
  content.instruments = listing.instruments;
  content.ticks_per_second = 96;
  WriteDeclarations(content, style, text);
  EXPECT_TRUE(text.Flush().ok());
  EXPECT_TRUE(WriteWholeFile(folder.PathOf(name + ".h"), sink.text));
  return PlayToRegisterLog(PlayerInputOf(listing));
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
  const std::string reference =
      WriteCListing(folder, testing::DemoSongBytes(), "song", "CMF_");
  const RunResult plain = BuildAndRun(folder, "song", "");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(plain.out == reference) << "the log differs";
#ifdef CMF2INC_PREVIEW_BINARY
  const RunResult preview = RunProgram(
      CMF2INC_PREVIEW_BINARY, {"--registers=" + folder.PathOf("preview.log"),
                               kSource + "/examples/demo.cmf"});
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_TRUE(testing::ReadWholeFile(folder.PathOf("preview.log")) == plain.out)
      << "the preview's log differs";
#endif

  // Strictly, and with another prefix and header name.
  WriteCListing(folder, testing::DemoSongBytes(), "title", "Title_");
  const RunResult strict = BuildAndRun(
      folder, "title",
      "-std=c89 -pedantic -Wall -Wextra -Werror -DCMF_PREFIX=Title_ "
      "-DCMF_SONG_HEADER='\"title.h\"'");
  EXPECT_EQ(strict.status, 0);
  EXPECT_TRUE(strict.out == reference) << "the log differs";
}

}  // namespace
}  // namespace cmf2inc
