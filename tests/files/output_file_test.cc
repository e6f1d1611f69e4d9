// The output file: what a run leaves when a step of the commit fails, what
// a replaced file keeps, and the output that every failure names.
#include "files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/program_fixture.h"
#include "support/temporary_kinds.h"

namespace cmf2inc {
namespace {

using testing::DemoSong;
using testing::ExpectedListing;
using testing::ExpectOneMessage;
using testing::kOldListing;
using testing::kTemporaries;
using testing::ModeOf;
using testing::NameOf;
using testing::RunOptions;
using testing::RunResult;
using testing::Temporary;
using testing::With;

class OutputFileTest : public testing::ProgramFixture {};

TEST_F(OutputFileTest, FailedRenameIsCannotCreateAndFailedWriteOrCloseIsIO) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  struct Case {
    const char* what;
    void (*fail)(RunOptions&);
    int status;
    int error;
  };
  const Case cases[] = {
      {"rename", [](RunOptions& options) { options.filter.FailRenames(EBUSY); },
       73, EBUSY},
      {"close",
       [](RunOptions& options) { options.filter.FailOutputCloses(EIO); }, 74,
       EIO},
      {"write past the file size limit",
       [](RunOptions& options) { options.file_size_limit = 1000; }, 74, EFBIG},
  };
  for (Temporary temporary : kTemporaries) {
    for (const Case& c : cases) {
      for (const std::string listing : {"NEW.INC", "OLD.INC"}) {
        SCOPED_TRACE(std::string(NameOf(temporary)) + ", failed " + c.what +
                     " of " + listing);
        Put("OLD.INC", kOldListing);
        const std::set<std::string> before = Entries();
        RunOptions options = With(temporary);
        c.fail(options);
        const RunResult run = Run({"SONG.CMF", listing}, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        ExpectOneMessage(run.err, listing, std::strerror(c.error));
        EXPECT_EQ(Read("OLD.INC"), kOldListing);
        EXPECT_EQ(Entries(), before);
      }
    }
  }
}

// The listing, the header with it, is left to the system to flush: a disk
// whose syncs fail fails no run of the converter.
TEST_F(OutputFileTest, ListingIsNeverSynced) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  Put("OLD.INC", kOldListing);
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {"SONG.CMF", "OLD.INC"},
           {"SONG.CMF", "-s", "c", "OLD.INC", "--header=NEW.H"}}) {
    SCOPED_TRACE(arguments.size());
    RunOptions options;
    options.filter.FailSyncs(EIO);
    const RunResult run = Run(arguments, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(Read("OLD.INC"), kOldListing);
  }
}

TEST_F(OutputFileTest, ReplacedListingKeepsItsOwnerAndSetIdBits) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  // Root gives the listing back to its owner; the owner's own run keeps
  // the bits that its writing clears.
  const bool root = geteuid() == 0;
  const uid_t owner = root ? 65534 : geteuid();
  const gid_t group = root ? 65534 : getegid();
  std::vector<std::optional<uid_t>> runners = {std::nullopt};
  if (root) {
    runners.push_back(owner);
    ASSERT_EQ(chown(folder_.path().c_str(), owner, group), 0);
  }
  const std::string expected = ExpectedListing(DemoSong(), "SONG.CMF");
  for (const std::optional<uid_t>& runner : runners) {
    for (Temporary temporary : kTemporaries) {
      for (mode_t mode : {04755, 02755, 06750, 0640}) {
        SCOPED_TRACE(std::string(runner ? "the owner" : "this user") + ", " +
                     NameOf(temporary) + ", mode " + std::to_string(mode));
        Put("OLD.INC", kOldListing);
        // Owner first, as giving a file away clears the set-ID bits.
        ASSERT_EQ(chown(Path("OLD.INC").c_str(), owner, group), 0);
        ASSERT_EQ(chmod(Path("OLD.INC").c_str(), mode), 0);
        RunOptions options = With(temporary);
        options.user = runner;
        const RunResult run = Run({"SONG.CMF", "OLD.INC"}, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Read("OLD.INC"), expected);
        EXPECT_EQ(ModeOf(Path("OLD.INC")), mode);
        struct stat status;
        ASSERT_EQ(stat(Path("OLD.INC").c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, owner);
        EXPECT_EQ(status.st_gid, group);
        EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "OLD.INC"}));
      }
    }
  }
}

TEST_F(OutputFileTest, ListingInAFolderTheUserCannotWriteSaysWhy) {
  // Root writes every folder: the run is another user's.
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
  ASSERT_TRUE(std::filesystem::create_directory(Path("FOLDER")));
  Put("FOLDER/OUT.INC", kOldListing);
  ASSERT_EQ(symlink("FOLDER/OUT.INC", Path("LINK.INC").c_str()), 0);
  RunOptions options;
  if (root) {
    options.user = 65534;
    ASSERT_EQ(chown(Path("FOLDER/OUT.INC").c_str(), 65534, 65534), 0);
  } else {
    ASSERT_EQ(chmod(Path("FOLDER").c_str(), 0555), 0);
  }
  const std::set<std::string> before = Entries();
  struct Case {
    std::string listing;
    std::string reason;
  };
  const std::string denied = std::strerror(EACCES);
  const Case cases[] = {
      {"FOLDER/OUT.INC", "cannot create a temporary file in FOLDER: " + denied +
                             " (the listing is only ever replaced whole)"},
      {"LINK.INC", "cannot create a temporary file in FOLDER: " + denied +
                       " (the listing is only ever replaced whole)"},
      // What an ordinary create says.
      {"FOLDER/NEW.INC", denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    const RunResult run = Run({"SONG.CMF", c.listing}, options);
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cmf2inc: " + c.listing + ": " + c.reason + "\n");
    EXPECT_EQ(Read("FOLDER/OUT.INC"), kOldListing);
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(testing::TemporaryFolder::EntriesOf(Path("FOLDER")),
              std::set<std::string>{"OUT.INC"});
  }
  if (!root) chmod(Path("FOLDER").c_str(), 0755);
}

// Whoever ends the run names the file from the failure alone: each is
// about its output, and the commit of several about the one that failed.
TEST(OutputFileFailureTest, EveryFailureNamesItsOutput) {
  const testing::TemporaryFolder folder;
  const OutputRules rules;

  OutputFile unopened;
  const std::string missing = folder.PathOf("MISSING/OUT.INC");
  const Status opened = unopened.Open(missing, rules);
  EXPECT_EQ(opened.exit_status(), kExitCannotCreate);
  EXPECT_EQ(opened.reason(),
            "the folder " + folder.PathOf("MISSING") + " does not exist");
  EXPECT_EQ(opened.file(), missing);

  // A pipe without a reader fails the write (SIGPIPE held off meanwhile).
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  close(pipe_fds[0]);
  const std::string piped = "/dev/fd/" + std::to_string(pipe_fds[1]);
  struct sigaction ignore {
  }, saved;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
  OutputFile unwritten;
  ASSERT_TRUE(unwritten.Open(piped, rules).ok());
  const Status written = unwritten.Write("x", 1);
  sigaction(SIGPIPE, &saved, nullptr);
  close(pipe_fds[1]);
  EXPECT_EQ(written.exit_status(), kExitInputOutput);
  EXPECT_EQ(written.reason(), std::strerror(EPIPE));
  EXPECT_EQ(written.file(), piped);

  // A target that became a folder meanwhile refuses the rename: Commit's,
  // and the second of CommitTogether's, after the first took its name.
  OutputFile alone, first, second, third;
  const std::string names[] = {
      folder.PathOf("ALONE.INC"), folder.PathOf("FIRST.INC"),
      folder.PathOf("SECOND.INC"), folder.PathOf("THIRD.INC")};
  OutputFile* const outputs[] = {&alone, &first, &second, &third};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(outputs[i]->Open(names[i], rules).ok());
    ASSERT_TRUE(outputs[i]->Write("text", 4).ok());
  }
  ASSERT_EQ(mkdir(names[0].c_str(), 0755), 0);
  ASSERT_EQ(mkdir(names[2].c_str(), 0755), 0);
  const Status committed = alone.Commit();
  EXPECT_EQ(committed.exit_status(), kExitCannotCreate);
  EXPECT_EQ(committed.reason(), std::strerror(EISDIR));
  EXPECT_EQ(committed.file(), names[0]);
  OutputFile* const together[] = {&first, nullptr, &second, &third};
  const Status all = CommitTogether(together, true);
  EXPECT_EQ(all.exit_status(), kExitCannotCreate);
  EXPECT_EQ(all.reason(), std::strerror(EISDIR));
  EXPECT_EQ(all.file(), names[2]);
  EXPECT_EQ(folder.Entries(),
            (std::set<std::string>{"ALONE.INC", "FIRST.INC", "SECOND.INC"}));
}
}  // namespace
}  // namespace cmf2inc
