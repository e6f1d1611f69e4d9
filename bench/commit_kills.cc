// cmf2inc_commit_kills: ends cmf2inc-preview by SIGKILL and by SIGTERM at
// random moments of its commit, and says what each run left in the
// outputs' folder: the WAV, the register log and the report all old, all
// new or mixed, and any temporary file.
//
//   build/release/bench/cmf2inc_commit_kills [--runs N] [--jobs J]
//                                            [--seconds S]
//
// The song is one of S seconds (60 unless given) of notes, so the WAV is
// about 88 KB a second of it. A reference run times the commit, from its
// first sync to the process's end; every other run is killed a uniformly
// random time after its first sync, within that span. A kill that comes
// after the run has ended counts as late and is made again, so N kills of
// each signal land in the commit.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::CommitCall;
using testing::RunOptions;
using testing::RunResult;
using testing::TemporaryFolder;
using Clock = std::chrono::steady_clock;

const std::string kPreview = CMF2INC_PREVIEW_BINARY;
const char* const kOutputs[] = {"OLD.WAV", "OLD.LOG", "OLD.HTML"};
const char* const kOld[] = {"an old sound", "an old log", "an old page"};

std::vector<uint8_t> Song(int seconds) {
  CmfSongWriter song;
  song.Instrument({0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0, 0, 0});
  for (int i = 0; i < seconds * 4; ++i) {
    song.NoteOn(0, 0, 60 + i % 12).NoteOff(24, 0, 60 + i % 12);
  }
  return song.EndOfTrack(0).Bytes();
}

std::vector<std::string> Arguments() {
  return {"SONG.CMF", "OLD.WAV", "--registers=OLD.LOG", "--report=OLD.HTML"};
}

void PutOld(const TemporaryFolder& folder) {
  for (int i = 0; i < 3; ++i) {
    testing::WriteWholeFile(folder.PathOf(kOutputs[i]), kOld[i]);
  }
}

// What a run left.
struct Outcome {
  bool late = false;  // the run had ended before the signal
  int replaced = 0;   // outputs new
  int temporary = 0;  // other names beside them
};

Outcome RunOnce(const TemporaryFolder& folder, int signal_number,
                double seconds) {
  PutOld(folder);
  RunOptions options;
  options.working_directory = folder.path();
  options.filter.StopSyncs();
  std::thread killer;
  options.at_commit_call = [&](pid_t pid, const CommitCall&) {
    if (killer.joinable()) return;
    // A pidfd, so that a late signal can reach no other process.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    killer = std::thread([pidfd, signal_number, seconds] {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0);
      close(pidfd);
    });
  };
  const RunResult run = RunProgram(kPreview, Arguments(), options);
  if (killer.joinable()) killer.join();
  Outcome outcome;
  outcome.late = run.signal != signal_number;
  std::set<std::string> left = folder.Entries();
  left.erase("SONG.CMF");
  for (int i = 0; i < 3; ++i) {
    outcome.replaced +=
        testing::ReadWholeFile(folder.PathOf(kOutputs[i])) != kOld[i];
    left.erase(kOutputs[i]);
  }
  outcome.temporary = static_cast<int>(left.size());
  for (const std::string& name : left) {
    std::remove(folder.PathOf(name).c_str());
  }
  return outcome;
}

// The commit's span in a run stopped at its syncs alone: from the first
// sync to the end.
double TimeCommit(const TemporaryFolder& folder) {
  PutOld(folder);
  RunOptions options;
  options.working_directory = folder.path();
  options.filter.StopSyncs();
  std::optional<Clock::time_point> first_sync;
  options.at_commit_call = [&](pid_t, const CommitCall&) {
    if (!first_sync) first_sync = Clock::now();
  };
  const RunResult run = RunProgram(kPreview, Arguments(), options);
  const Clock::time_point end = Clock::now();
  if (run.status != 0 || !first_sync) {
    std::fprintf(stderr, "the reference run failed (%d): %s", run.status,
                 run.err.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(end - *first_sync).count();
}

struct Tally {
  int kills = 0, late = 0;
  // By outputs replaced and temporary files left.
  std::map<std::pair<int, int>, int> outcomes;
};

}  // namespace
}  // namespace cmf2inc

int main(int argc, char** argv) {
  using namespace cmf2inc;
  int runs = 200, jobs = 4, song_seconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (option == "--runs") runs = value;
    if (option == "--jobs") jobs = value;
    if (option == "--seconds") song_seconds = value;
  }
  const std::vector<uint8_t> song = Song(song_seconds);
  std::vector<double> spans;
  {
    TemporaryFolder folder;
    WriteFileBytes(folder.PathOf("SONG.CMF"), song);
    for (int i = 0; i < 3; ++i) spans.push_back(TimeCommit(folder));
  }
  std::sort(spans.begin(), spans.end());
  const double span = spans[1];
  std::printf(
      "song of %d s; the commit takes %.1f ms from its first sync to "
      "the end (median of 3)\n",
      song_seconds, span * 1e3);

  for (int signal_number : {SIGKILL, SIGTERM}) {
    Tally tally;
    std::mutex mutex;
    std::atomic<int> started = 0;
    std::vector<std::thread> workers;
    for (int job = 0; job < jobs; ++job) {
      workers.emplace_back([&, job] {
        TemporaryFolder folder;
        WriteFileBytes(folder.PathOf("SONG.CMF"), song);
        std::mt19937_64 random(job * 7919 + signal_number);
        std::uniform_real_distribution<double> moment(0, span);
        while (started++ < runs) {
          Outcome outcome;
          do {
            outcome = RunOnce(folder, signal_number, moment(random));
            if (outcome.late) {
              const std::lock_guard<std::mutex> lock(mutex);
              ++tally.late;
            }
          } while (outcome.late);
          const std::lock_guard<std::mutex> lock(mutex);
          ++tally.kills;
          ++tally.outcomes[{outcome.replaced, outcome.temporary}];
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    std::printf("%s: %d kills in the commit (%d more came after the end)\n",
                strsignal(signal_number), tally.kills, tally.late);
    for (const auto& [left, runs_left] : tally.outcomes) {
      const auto [replaced, temporary] = left;
      std::printf("  %4d runs: %s, %d temporary %s\n", runs_left,
                  replaced == 0   ? "all old"
                  : replaced == 3 ? "all new"
                                  : "mixed",
                  temporary, temporary == 1 ? "file" : "files");
    }
  }
  return 0;
}
