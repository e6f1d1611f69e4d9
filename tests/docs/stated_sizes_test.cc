// The sizes that the guides state of what the build makes, as they state
// them: "`build/release/PATH` (N bytes)" of a built file and "`CMF_NAME` = N
// bytes" of a size the player routine defines. Each must be the size of the
// file this build made, or the symbol's value with the routine assembled
// near and far, so that a change of the routine or of play.asm that moves a
// size fails here until the guide says it too.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/nasm.h"
#include "support/run_program.h"

namespace cmf2inc {
namespace {

using testing::NasmRun;
using testing::ReadWholeFile;
using testing::RunNasm;
using testing::TemporaryFolder;
using testing::WriteWholeFile;

const std::string kSourceDir = CMF2INC_SOURCE_DIR;

struct StatedSize {
  std::string guide;
  std::string what;  // a path in the build folder, or a symbol
  long bytes;
};

// A guide's text with every line break and run of spaces made one space,
// since a statement may wrap.
std::string GuideText(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  EXPECT_FALSE(text.empty()) << path;
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

std::vector<std::string> Guides() {
  std::vector<std::string> guides = {"README.md", "CONTRIBUTING.md"};
  for (const auto& entry :
       std::filesystem::directory_iterator(kSourceDir + "/docs")) {
    if (entry.path().extension() == ".md") {
      guides.push_back("docs/" + entry.path().filename().string());
    }
  }
  return guides;
}

long Number(std::string text) {
  std::erase(text, ',');
  return std::stol(text);
}

std::vector<StatedSize> Statements(const std::regex& pattern) {
  std::vector<StatedSize> stated;
  for (const std::string& guide : Guides()) {
    const std::string text = GuideText(kSourceDir + "/" + guide);
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end;
         it != end; ++it) {
      stated.push_back({guide, (*it)[1], Number((*it)[2])});
    }
  }
  return stated;
}

// The values of `symbols`, each a word, as cmfplay.asm defines them.
std::map<std::string, long> RoutineSymbols(
    const std::vector<StatedSize>& symbols, bool far) {
  TemporaryFolder folder;
  std::string source = "        org 0\n%include \"cmfplay.asm\"\n";
  for (const StatedSize& symbol : symbols) {
    source += "        dw " + symbol.what + "\n";
  }
  EXPECT_TRUE(WriteWholeFile(folder.PathOf("sizes.asm"), source));
  const NasmRun nasm = RunNasm(
      folder, "sizes.asm", "bin",
      far ? std::vector<std::string>{"-DCMF_FAR"} : std::vector<std::string>{});
  EXPECT_TRUE(nasm.ran) << nasm.messages;
  std::map<std::string, long> values;
  const size_t words = 2 * symbols.size();
  if (!nasm.ran || nasm.output.size() < words) return values;
  const size_t at = nasm.output.size() - words;
  for (size_t i = 0; i < symbols.size(); ++i) {
    values[symbols[i].what] = static_cast<uint8_t>(nasm.output[at + 2 * i]) |
                              static_cast<uint8_t>(nasm.output[at + 2 * i + 1])
                                  << 8;
  }
  return values;
}

TEST(StatedSizesTest, AreThoseOfTheRoutinesSymbolsNearAndFar) {
  const std::vector<StatedSize> stated =
      Statements(std::regex("`(CMF_[A-Za-z]+)` = ([0-9,]+) bytes"));
  std::set<std::string> names;
  for (const StatedSize& size : stated) names.insert(size.what);
  EXPECT_TRUE(names.contains("CMF_PlayCodeSize"));
  EXPECT_TRUE(names.contains("CMF_PlayStateSize"));
  for (const bool far : {false, true}) {
    SCOPED_TRACE(far ? "far" : "near");
    const std::map<std::string, long> values = RoutineSymbols(stated, far);
    for (const StatedSize& size : stated) {
      EXPECT_EQ(size.bytes, values.at(size.what))
          << size.guide << " states " << size.what << " = " << size.bytes;
    }
  }
}

#ifdef CMF2INC_PLAY_COM
TEST(StatedSizesTest, AreThoseOfTheFilesTheBuildMakes) {
  const std::vector<StatedSize> stated =
      Statements(std::regex("`build/[a-z-]+/([^`]+)` \\(([0-9,]+) bytes\\)"));
  std::set<std::string> files;
  for (const StatedSize& size : stated) files.insert(size.what);
  EXPECT_TRUE(files.contains("examples/dos/play.com"));
  for (const StatedSize& size : stated) {
    const std::string built = CMF2INC_BUILD_DIR "/" + size.what;
    ASSERT_TRUE(std::filesystem::is_regular_file(built))
        << size.guide << " states the size of " << size.what
        << ", which the build does not make";
    EXPECT_EQ(size.bytes, static_cast<long>(std::filesystem::file_size(built)))
        << size.guide << " states " << size.what << " (" << size.bytes
        << " bytes)";
  }
}
#endif

}  // namespace
}  // namespace cmf2inc
