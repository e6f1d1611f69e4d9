// Where an output's name leads: which file is the song, where symbolic
// links and descriptor folders end. All but the first test run the real
// program.
#include "files/output_destination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/program_fixture.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::DemoSong;
using testing::ExpectedListing;
using testing::ExpectOneMessage;
using testing::kOldListing;
using testing::RunResult;

class OutputDestinationTest : public testing::ProgramFixture {};

struct stat Status(mode_t type, dev_t device, ino_t inode, dev_t rdev = 0) {
  struct stat status {};
  status.st_mode = type | 0644;
  status.st_dev = device;
  status.st_ino = inode;
  status.st_rdev = rdev;
  return status;
}

TEST(IsSameFileTest, ComparesDeviceAndInodeOrTheBlockDevice) {
  struct Case {
    const char* what;
    struct stat input;
    struct stat output;
    bool same;
  };
  const Case cases[] = {
      {"one regular file", Status(S_IFREG, 8, 12), Status(S_IFREG, 8, 12),
       true},
      {"same inode on another file system", Status(S_IFREG, 8, 12),
       Status(S_IFREG, 9, 12), false},
      {"another inode", Status(S_IFREG, 8, 12), Status(S_IFREG, 8, 13), false},
      // Two nodes of one block device, in different folders.
      {"one block device", Status(S_IFBLK, 5, 100, makedev(7, 0)),
       Status(S_IFBLK, 6, 200, makedev(7, 0)), true},
      {"another block device", Status(S_IFBLK, 5, 100, makedev(7, 0)),
       Status(S_IFBLK, 5, 100, makedev(7, 1)), false},
      // /dev/null as both song and listing is fine.
      {"one character device", Status(S_IFCHR, 5, 100, makedev(1, 3)),
       Status(S_IFCHR, 5, 100, makedev(1, 3)), false},
      {"a regular file and a block device", Status(S_IFREG, 8, 12),
       Status(S_IFBLK, 8, 12, 8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsSameFile(c.input, c.output), c.same);
  }
}

// A loop device over a file, detached when its last descriptor closes.
class LoopDevice {
 public:
  // Empty `why` when attached.
  LoopDevice(const std::string& backing, std::string& why) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
      why = std::string("no /dev/loop-control: ") + std::strerror(errno);
      return;
    }
    const int file = open(backing.c_str(), O_RDWR | O_CLOEXEC);
    // Another test run may take the free device first.
    for (int attempt = 0; attempt < 10 && fd_ < 0 && file >= 0; ++attempt) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) {
        why = std::string("no free loop device: ") + std::strerror(errno);
        break;
      }
      const std::string path = "/dev/loop" + std::to_string(number);
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        break;
      }
      struct loop_config config {};
      config.fd = static_cast<__u32>(file);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
        fd_ = fd;
        struct stat status;
        fstat(fd, &status);
        device_ = status.st_rdev;
        why.clear();
        break;
      }
      why = "cannot attach " + path + ": " + std::strerror(errno);
      close(fd);
      if (errno != EBUSY) break;
    }
    if (file >= 0) close(file);
    close(control);
  }
  ~LoopDevice() {
    if (fd_ >= 0) close(fd_);
  }
  dev_t device() const { return device_; }

 private:
  int fd_ = -1;
  dev_t device_ = 0;
};

TEST_F(OutputDestinationTest, BlockDeviceThatIsTheSongIsRefused) {
  // The song on a loop device, reached through two nodes of our own.
  std::string song = DemoSong();
  song.resize(64 * 1024);
  Put("BACKING", song);
  std::string why;
  const LoopDevice loop(Path("BACKING"), why);
  if (!why.empty()) GTEST_SKIP() << why;
  for (const std::string node : {"SONG.BLK", "OTHER.BLK"}) {
    ASSERT_EQ(mknod(Path(node).c_str(), S_IFBLK | 0600, loop.device()), 0)
        << std::strerror(errno);
  }
  const std::set<std::string> before = Entries();
  for (const std::string listing : {"SONG.BLK", "OTHER.BLK"}) {
    SCOPED_TRACE(listing);
    const RunResult run = Run({"SONG.BLK", listing});
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.out, "");
    ExpectOneMessage(run.err, listing, "is the input file");
    EXPECT_EQ(Read("BACKING"), song);
    EXPECT_EQ(Entries(), before);
  }
}

TEST_F(OutputDestinationTest, AnotherProcesssDescriptorIsWrittenFromTheStart) {
  // The descriptors are this test's, which the program does not inherit.
  const std::string listing = ExpectedListing(DemoSong(), "SONG.CMF");
  const std::string old_text(2 * listing.size(), 'x');
  const std::string process = "/proc/" + std::to_string(getpid());
  const auto read_back = [](int fd) {
    std::string text(1 << 20, '\0');
    const ssize_t n = pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
  };

  for (const std::string& folder :
       {process + "/fd/",
        process + "/task/" + std::to_string(gettid()) + "/fd/"}) {
    SCOPED_TRACE(folder);
    const int named =
        open(Path("OUT").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(named, 0);
    ASSERT_EQ(write(named, old_text.data(), old_text.size()),
              static_cast<ssize_t>(old_text.size()));
    // Its name is gone: the descriptor's entry shows "GONE (deleted)".
    const int unlinked =
        open(Path("GONE").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(unlinked, 0);
    ASSERT_EQ(unlink(Path("GONE").c_str()), 0);
    struct stat named_before;
    ASSERT_EQ(fstat(named, &named_before), 0);

    for (int fd : {named, unlinked}) {
      const RunResult run = Run({"SONG.CMF", folder + std::to_string(fd)});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(read_back(fd), listing);
    }
    struct stat named_after;
    ASSERT_EQ(stat(Path("OUT").c_str(), &named_after), 0);
    EXPECT_EQ(named_after.st_ino, named_before.st_ino);

    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    const RunResult piped =
        Run({"SONG.CMF", folder + std::to_string(pipe_fds[1])});
    EXPECT_EQ(piped.status, 0);
    close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    EXPECT_EQ(text, listing);

    // A run that stops writes nothing and cuts nothing.
    ASSERT_EQ(pwrite(named, old_text.data(), old_text.size(), 0),
              static_cast<ssize_t>(old_text.size()));
    const std::vector<uint8_t> stops =
        CmfSongWriter().NoteOn(0, 0, 60).Raw({12, 0xE0, 0x00, 0x40}).Bytes();
    Put("STOPS.CMF", std::string(stops.begin(), stops.end()));
    const RunResult stopped =
        Run({"STOPS.CMF", folder + std::to_string(named)});
    EXPECT_EQ(stopped.status, 1);
    ExpectOneMessage(stopped.err, "STOPS.CMF", "unhandled event 0xE0");
    EXPECT_EQ(read_back(named), old_text);
    std::filesystem::remove(Path("STOPS.CMF"));

    close(named);
    close(unlinked);
    EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "OUT"}));
  }
}

TEST_F(OutputDestinationTest, SymbolicLinkChainsEndWhereTheKernelsDo) {
  // LINKn is a chain of n links to TARGET.INC, DANGLINGn to MISSING.INC.
  Put("TARGET.INC", kOldListing);
  for (int n = 1; n <= 41; ++n) {
    for (const std::string kind : {"LINK", "DANGLING"}) {
      const std::string to =
          n == 1 ? (kind == "LINK" ? "TARGET.INC" : "MISSING.INC")
                 : kind + std::to_string(n - 1);
      ASSERT_EQ(symlink(to.c_str(), Path(kind + std::to_string(n)).c_str()), 0);
    }
  }
  const std::set<std::string> links = Entries();
  const std::string expected = ExpectedListing(DemoSong(), "SONG.CMF");

  for (const std::string listing : {"LINK41", "DANGLING41"}) {
    SCOPED_TRACE(listing);
    const RunResult run = Run({"SONG.CMF", listing});
    EXPECT_EQ(run.status, 73);
    ExpectOneMessage(run.err, listing, std::strerror(ELOOP));
    EXPECT_EQ(Read("TARGET.INC"), kOldListing);
    EXPECT_EQ(Entries(), links);
  }

  const RunResult replaced = Run({"SONG.CMF", "LINK40"});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.err, "");
  EXPECT_EQ(Read("TARGET.INC"), expected);
  const RunResult created = Run({"SONG.CMF", "DANGLING40"});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(created.err, "");
  EXPECT_EQ(Read("MISSING.INC"), expected);
  std::set<std::string> after = links;
  after.insert("MISSING.INC");
  EXPECT_EQ(Entries(), after);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("LINK1")));
}

TEST_F(OutputDestinationTest,
       WarningAfterTheRunStillReachesTheListingsDescriptor) {
  Put("CUT.CMF", DemoSong().substr(0, 30));
  const std::string expected =
      ExpectedListing(DemoSong().substr(0, 30), "CUT.CMF") +
      "cmf2inc: CUT.CMF: warning: the file ends inside the header or the "
      "instrument table; the missing bytes were taken as zeros\n";
  for (const std::string listing :
       {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2", "/proc/$$/fd/2"}) {
    SCOPED_TRACE(listing);
    const RunResult run =
        Shell("{ \"$CMF2INC\" CUT.CMF " + listing + "; } 2> OUT");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Read("OUT"), expected);
    EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "CUT.CMF", "OUT"}));
  }
}

}  // namespace
}  // namespace cmf2inc
