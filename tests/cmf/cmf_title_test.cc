#include "cmf/cmf_title.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

std::string TitleOf(const std::vector<uint8_t>& bytes) {
  MemorySource source(bytes);
  return ReadCmfTitle(source);
}

TEST(CmfTitle, TheHeaderPointsToTheTitleEndedByItsNul) {
  EXPECT_EQ(TitleOf(CmfSongWriter().Title("Bit Dance").EndOfTrack(0).Bytes()),
            "Bit Dance");
  EXPECT_EQ(TitleOf(CmfSongWriter().EndOfTrack(0).Bytes()), "");
}

TEST(CmfTitle, OnlyPrintableAsciiAndAtMost255CharactersOfItAreTaken) {
  std::vector<uint8_t> song = CmfSongWriter()
                                  .Title(
                                      "a\tb\x82"
                                      "c")
                                  .EndOfTrack(0)
                                  .Bytes();
  EXPECT_EQ(TitleOf(song), "a?b?c");
  song = CmfSongWriter().Title(std::string(300, 'x')).EndOfTrack(0).Bytes();
  EXPECT_EQ(TitleOf(song), std::string(255, 'x'));
  // A title that the file ends in, without its NUL; one past its end.
  song = CmfSongWriter().Title("Cut").EndOfTrack(0).Bytes();
  song.pop_back();
  EXPECT_EQ(TitleOf(song), "Cut");
  song[14] = static_cast<uint8_t>(song.size());
  song[15] = 0;
  EXPECT_EQ(TitleOf(song), "");
  EXPECT_EQ(TitleOf({'C', 'T', 'M', 'F'}), "");
}

}  // namespace
}  // namespace cmf2inc
