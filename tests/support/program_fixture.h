#ifndef CMF2INC_TESTS_SUPPORT_PROGRAM_FIXTURE_H_
#define CMF2INC_TESTS_SUPPORT_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace cmf2inc::testing {

// The real cmf2inc binary and the demo song of the source tree.
extern const std::string kProgram;
std::string DemoSong();

// The content a test gives an existing listing.
extern const std::string kOldListing;

// The listing the conversion itself gives for `song`, files aside.
std::string ExpectedListing(const std::string& song, const std::string& name);

// stderr holds exactly one message: about `file`, with `reason` in it.
void ExpectOneMessage(const std::string& err, const std::string& file,
                      const std::string& reason);

// A listing the player can read, of `name`, complete to its last line;
// with `releases`, one that keeps the notes' releases.
void ExpectSoundListing(const std::string& listing, const std::string& name,
                        bool releases = false);

// The permission bits, set-ID bits included; 0 when `path` is missing.
mode_t ModeOf(const std::string& path);

// Runs the program as a user runs it, in a fresh folder that holds SONG.CMF,
// the demo song: tests check the exit status, stdout, stderr and what is
// left in the folder.
class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // With options.user, the run is of a copy of the program in a folder
  // under /tmp that every user can enter: the build's own may sit in one
  // closed to others (a home folder of mode 0700).
  RunResult Run(const std::vector<std::string>& arguments,
                RunOptions options = {});
  // A /bin/sh command line in which $CMF2INC is the program.
  RunResult Shell(const std::string& command);

  std::string Path(const std::string& name) const {
    return folder_.PathOf(name);
  }
  void Put(const std::string& name, const std::string& text);
  std::string Read(const std::string& name) const {
    return ReadWholeFile(Path(name));
  }
  std::set<std::string> Entries() const { return folder_.Entries(); }

  // A character device of our own in the folder (1, minor), so that a
  // program that wrongly replaced its listing could only replace this node,
  // never the system's. Empty when none can be made; as no user but root can
  // make one or replace /dev's, others get /dev's.
  std::string Device(const std::string& name, unsigned minor);

  TemporaryFolder folder_;
};

}  // namespace cmf2inc::testing

#endif  // CMF2INC_TESTS_SUPPORT_PROGRAM_FIXTURE_H_
