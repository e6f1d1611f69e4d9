#include "support/program_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "listing/listing_reader.h"
#include "support/fixtures.h"

namespace cmf2inc::testing {

const std::string kProgram = CMF2INC_BINARY;
const std::string kOldListing = "; an older listing\r\n";

std::string DemoSong() {
  return ReadWholeFile(std::string(CMF2INC_SOURCE_DIR) + "/examples/demo.cmf");
}

std::string ExpectedListing(const std::string& song, const std::string& name) {
  const auto converted =
      ConvertBytes(std::vector<uint8_t>(song.begin(), song.end()), name);
  EXPECT_EQ(converted.result.outcome, ConversionResult::kCompleted);
  EXPECT_EQ(ListingProblems(converted.listing), std::vector<std::string>{});
  return converted.listing;
}

void ExpectOneMessage(const std::string& err, const std::string& file,
                      const std::string& reason) {
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  const std::string lead = "cmf2inc: " + file + ": ";
  EXPECT_EQ(err.substr(0, lead.size()), lead) << err;
  EXPECT_NE(err.find(reason, lead.size()), std::string::npos) << err;
}

void ExpectSoundListing(const std::string& listing, const std::string& name,
                        bool releases) {
  ListingStyle style;
  style.releases = releases;
  EXPECT_EQ(ListingProblems(listing, style), std::vector<std::string>{});
  EXPECT_NE(listing.find("\r\n; Converted CMF File: " + name + "\r\n"),
            std::string::npos);
  const std::string last = "    DW 1, OFFSET CMF_Data3, OFFSET CMF_Data3\r\n";
  ASSERT_GE(listing.size(), last.size());
  EXPECT_EQ(listing.substr(listing.size() - last.size()), last);
}

mode_t ModeOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

void ProgramFixture::SetUp() {
  ASSERT_FALSE(folder_.path().empty());
  ASSERT_FALSE(DemoSong().empty());
  Put("SONG.CMF", DemoSong());
}

RunResult ProgramFixture::Run(const std::vector<std::string>& arguments,
                              RunOptions options) {
  options.working_directory = folder_.path();
  if (!options.user) return RunProgram(kProgram, arguments, options);
  const TemporaryFolder reachable("/tmp");
  const std::string copy = reachable.PathOf("cmf2inc");
  std::error_code error;
  std::filesystem::copy_file(kProgram, copy, error);
  EXPECT_FALSE(error) << copy << ": " << error.message();
  EXPECT_EQ(chmod(reachable.path().c_str(), 0755), 0);
  EXPECT_EQ(chmod(copy.c_str(), 0755), 0);
  return RunProgram(copy, arguments, options);
}

RunResult ProgramFixture::Shell(const std::string& command) {
  RunOptions options;
  options.working_directory = folder_.path();
  return RunProgram("/bin/sh", {"-c", "CMF2INC='" + kProgram + "'; " + command},
                    options);
}

void ProgramFixture::Put(const std::string& name, const std::string& text) {
  ASSERT_TRUE(WriteWholeFile(Path(name), text)) << name;
}

std::string ProgramFixture::Device(const std::string& name, unsigned minor) {
  const std::string path = Path(name);
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    unlink(path.c_str());
  }
  return geteuid() == 0 ? "" : "/dev/" + name;
}

}  // namespace cmf2inc::testing
