// The output file: what a run leaves on every way it can end, and where a
// name leads. All but the first test run the real program.
#include "files/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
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
using testing::ExpectSoundListing;
using testing::kOldListing;
using testing::ModeOf;
using testing::ReadWholeFile;
using testing::RunOptions;
using testing::RunResult;
using testing::SyscallFilter;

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

// A temporary file of each kind: an unnamed one, and the named one of a file
// system that has no unnamed ones.
enum class Temporary { kUnnamed, kNamed };
constexpr Temporary kTemporaries[] = {Temporary::kUnnamed, Temporary::kNamed};

const char* NameOf(Temporary temporary) {
  return temporary == Temporary::kUnnamed ? "unnamed temporary file"
                                          : "named temporary file";
}

RunOptions With(Temporary temporary) {
  RunOptions options;
  if (temporary == Temporary::kNamed) {
    options.filter.FailTemporaryFileOpens(EOPNOTSUPP);
  }
  return options;
}

// The tests that make system calls fail need the filter.
#define SKIP_WITHOUT_SYSCALL_FILTER()                         \
  if (!SyscallFilter::Supported()) {                          \
    GTEST_SKIP() << "no system call filter for this machine"; \
  }

class OutputFileTest : public testing::ProgramFixture {
 protected:
  // Replaces OLD.INC, stopping the run at its first write to the listing to
  // hand it to `at_write`, which gets the pid and the folder's entries then.
  RunResult RunStopped(
      RunOptions options,
      const std::function<void(pid_t, const std::set<std::string>&)>&
          at_write) {
    options.filter.StopOutputWrites();
    stopped_ = false;
    options.at_first_output_write = [this, &at_write](pid_t pid) {
      stopped_ = true;
      at_write(pid, Entries());
    };
    return Run({"SONG.CMF", "OLD.INC"}, options);
  }

  bool stopped_ = false;
};

std::vector<int> DeadlySignals() {
  std::vector<int> signals = {
      SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,
      SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM,
      SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,  SIGSTKFLT, SIGPWR};
  for (int number : {SIGRTMIN, SIGRTMIN + 7, SIGRTMAX}) {
    signals.push_back(number);
  }
  return signals;
}

TEST_F(OutputFileTest, SignalThatEndsTheRunLeavesNoTemporaryFile) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  const std::string expected_hidden = ".cmf2inc-";
  for (Temporary temporary : kTemporaries) {
    std::vector<int> signals = DeadlySignals();
    // Only an unnamed temporary file is gone after SIGKILL too.
    if (temporary == Temporary::kUnnamed) signals.push_back(SIGKILL);
    for (int signal_number : signals) {
      SCOPED_TRACE(std::string(NameOf(temporary)) + ", " +
                   strsignal(signal_number));
      Put("OLD.INC", kOldListing);
      const std::set<std::string> before = Entries();
      RunOptions options = With(temporary);
      // A program that catches none of these signals leaves them to a
      // sanitizer's own handlers in a sanitized build, which report them and
      // exit instead of dying of them as the program does.
      const char* const asan = std::getenv("ASAN_OPTIONS");
      options.environment = {
          std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
          ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
          "handle_abort=0"};
      const RunResult run = RunStopped(
          options, [&](pid_t pid, const std::set<std::string>& entries) {
            // The named temporary file is there to be removed.
            EXPECT_EQ(entries.size(),
                      before.size() + (temporary == Temporary::kNamed));
            kill(pid, signal_number);
          });
      EXPECT_TRUE(stopped_);
      EXPECT_EQ(run.status, -1);
      EXPECT_EQ(run.signal, signal_number);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Read("OLD.INC"), kOldListing);
      EXPECT_EQ(Entries(), before);
    }
  }
}

TEST_F(OutputFileTest, IgnoredSignalsStayIgnored) {
  SKIP_WITHOUT_SYSCALL_FILTER();
  struct Case {
    int signal_number;
    bool ignored_by_caller;  // else by the program itself
  };
  const Case cases[] = {
      {SIGHUP, true},  // nohup
      {SIGINT, true},  // a background job of a non-interactive shell
      {SIGQUIT, true},
      {SIGXFSZ, false},  // a file size limit is a write error instead
  };
  const std::string expected = ExpectedListing(DemoSong(), "SONG.CMF");
  for (Temporary temporary : kTemporaries) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(temporary)) + ", " +
                   strsignal(c.signal_number));
      Put("OLD.INC", kOldListing);
      RunOptions options = With(temporary);
      if (c.ignored_by_caller) options.ignored_signals = {c.signal_number};
      const RunResult run =
          RunStopped(options, [&](pid_t pid, const std::set<std::string>&) {
            kill(pid, c.signal_number);
          });
      EXPECT_TRUE(stopped_);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Read("OLD.INC"), expected);
      EXPECT_EQ(Entries(), (std::set<std::string>{"SONG.CMF", "OLD.INC"}));
    }
  }
}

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

TEST_F(OutputFileTest, TemporaryFileIsGoneBeforeTheMessageIsPrinted) {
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

TEST_F(OutputFileTest, BlockDeviceThatIsTheSongIsRefused) {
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

TEST_F(OutputFileTest, AnotherProcesssDescriptorIsWrittenFromTheStart) {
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

TEST_F(OutputFileTest, SymbolicLinkChainsEndWhereTheKernelsDo) {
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

TEST_F(OutputFileTest, ListingWhosePathLeavesNoRoomForATemporaryName) {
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

TEST_F(OutputFileTest, WarningAfterTheRunStillReachesTheListingsDescriptor) {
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
