// The temporary file of an output: gone before a failure's message, and
// made even where its folder's path leaves no room for its name.
#include "files/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/program_fixture.h"
#include "support/temporary_kinds.h"

namespace cmf2inc {
namespace {

using testing::DemoSong;
using testing::ExpectedListing;
using testing::kOldListing;
using testing::kTemporaries;
using testing::NameOf;
using testing::RunOptions;
using testing::RunResult;
using testing::Temporary;
using testing::With;

class TemporaryFileTest : public testing::ProgramFixture {};

TEST_F(TemporaryFileTest, TemporaryFileIsGoneBeforeTheMessageIsPrinted) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  // A message to a broken pipe ends the run by SIGPIPE right there.
  for (Temporary temporary : kTemporaries) {
    SCOPED_TRACE(NameOf(temporary));
    int broken[2];
    ASSERT_EQ(pipe2(broken, O_CLOEXEC), 0);
    close(broken[0]);
    Put("OLD.INC", kOldListing);
    const std::set<std::string> before = Entries();
    RunOptions options = With(temporary);
    options.filter.FailRenames(EBUSY);
    options.stderr_fd = broken[1];
    const RunResult run = Run({"SONG.CMF", "OLD.INC"}, options);
    close(broken[1]);
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(Read("OLD.INC"), kOldListing);
    EXPECT_EQ(Entries(), before);
  }
}

TEST_F(TemporaryFileTest, ListingWhosePathLeavesNoRoomForATemporaryName) {
  // A folder of 4,080 characters: with ".cmf2inc-XXXXXX" after it, its
  // path would pass PATH_MAX, while the listing's own path does not.
  std::vector<std::string> folders(16, std::string(250, 'd'));
  folders.push_back(std::string(64, 'e'));
  std::string relative;
  int at = open(folder_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  std::vector<int> chain = {at};
  for (const std::string& folder : folders) {
    ASSERT_EQ(mkdirat(chain.back(), folder.c_str(), 0755), 0);
    chain.push_back(
        openat(chain.back(), folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(chain.back(), 0);
    relative += (relative.empty() ? "" : "/") + folder;
  }
  ASSERT_EQ(relative.size(), 4080u);
  const std::string listing = relative + "/OUT.INC";

  const RunResult run = Run({"SONG.CMF", listing});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Its path is too long to name from here: read it through the folders.
  const int fd = openat(chain.back(), "OUT.INC", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string text(1 << 16, '\0');
  const ssize_t n = read(fd, text.data(), text.size());
  close(fd);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(text, ExpectedListing(DemoSong(), "SONG.CMF"));
  const int last = openat(chain[chain.size() - 2], folders.back().c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(last, 0);
  DIR* entries = fdopendir(last);
  ASSERT_NE(entries, nullptr);
  std::set<std::string> names;
  while (const struct dirent* entry = readdir(entries)) {
    names.insert(entry->d_name);
  }
  closedir(entries);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "OUT.INC"}));
  EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", folders[0]}));

  // The folder's own removal could not name these.
  ASSERT_EQ(unlinkat(chain.back(), "OUT.INC", 0), 0);
  for (size_t i = folders.size(); i > 0; --i) {
    close(chain[i]);
    ASSERT_EQ(unlinkat(chain[i - 1], folders[i - 1].c_str(), AT_REMOVEDIR), 0);
  }
  close(chain[0]);
}

}  // namespace
}  // namespace cmf2inc
