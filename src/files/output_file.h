#ifndef CMF2INC_FILES_OUTPUT_FILE_H_
#define CMF2INC_FILES_OUTPUT_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "common/status.h"
#include "files/deadly_signals.h"      // SetStderrLineOpen, for callers
#include "files/output_destination.h"  // IsSameFile, OutputIdentity
#include "files/temporary_file.h"

namespace cmf2inc {

// Files an output must never replace: those that hold `signature` at
// `offset` (within their first 16 bytes), which messages call `kind` ("a
// CMF song").
struct ProtectedFile {
  std::string_view signature;
  std::string_view kind;
  size_t offset = 0;
};

// What an output is, for the checks and messages of Open.
struct OutputRules {
  std::string_view what = "output";  // "listing", "WAV", for messages
  // The file the run reads: the output may never be it.
  const struct stat* input = nullptr;
  std::span<const ProtectedFile> protected_files;
};

// A program's output file (a listing, a WAV, a log, a page), written so
// that a run that fails or is interrupted loses nothing and leaves nothing
// behind.
//
// A named regular file is written to a temporary file in its folder and
// takes the name only in Commit, by rename: an unnamed temporary file
// (O_TMPFILE) where the file system has them, so that not even SIGKILL or a
// crash leaves one; else a hidden named one, which the signals that end the
// process remove first. A replaced file keeps its mode and, where the user
// may give it, its owner.
//
// Descriptors are written through, at their own offset and never truncated:
// standard output (the empty name), /dev/stdout, /dev/stderr, and every name
// whose folder resolves to a /proc/PID/fd or /proc/PID/task/TID/fd folder
// (/dev/fd/N, /proc/self/fd/N, ...) of this process, or of another process
// when this one holds the same file. Another process's descriptor of any
// other file is opened and written from the start. Other existing files that
// are not regular (/dev/null, a FIFO) are written directly.
//
// Symbolic links are followed as the kernel follows them: the target is
// replaced, the links stay. A protected file is never replaced: `cmf2inc
// a.cmf b.cmf`, with b.cmf meant as a second song, would lose it.
//
// Where a name leads is output_destination.h's to find; the temporary file
// is temporary_file.h's, and what the signals do deadly_signals.h's.
class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override { Abandon(); }

  // Every failure of these names the output by its display_name().

  // An empty name is standard output. Call once. Fails with
  // kExitCannotCreate.
  Status Open(std::string_view name, const OutputRules& rules);

  // Fails with kExitInputOutput.
  Status Write(const char* data, size_t n) override;

  // Makes the written output the file's content: Prepare, Name and
  // Replace, in one stretch of blocked signals. Like the compilers and
  // assemblers around it in a build, it leaves flushing to the system.
  Status Commit();
  // The steps of a commit, for CommitTogether. Each fails naming the
  // output, and the temporary file is then already gone.
  //
  // Everything that can fail while the temporary file has no name: the
  // set-ID bits, and the data synced to the disk when `sync` is set. Fails
  // with kExitCannotCreate when the output cannot take its mode, else with
  // kExitInputOutput.
  Status Prepare(bool sync);
  // With every signal blocked, after Prepare: an unnamed temporary file is
  // linked under a hidden name beside its target, and closed. Fails with
  // kExitCannotCreate when it cannot take a name, kExitInputOutput when it
  // cannot be closed.
  Status Name();
  // After Name: the temporary file takes the target's name, by rename
  // (kExitCannotCreate when that fails, as when the folder is gone).
  Status Replace();
  // The file that Replace would replace, opened O_PATH, if there is one.
  OwnedFd Target() const;
  // Drops the output: removes the temporary file, leaves the name alone.
  void Abandon();

  // The output's name for messages.
  const std::string& display_name() const { return display_name_; }
  // Set by a successful Open.
  const OutputIdentity& identity() const { return identity_; }
  // The open descriptor, for a writer that writes and seeks by itself (a
  // sound file): what it writes, Commit takes as the output, once told how
  // long the output came to.
  int descriptor() const { return fd_; }
  void WroteThroughDescriptor(off_t length) { written_ = length; }

 private:
  // Open's work, before the failure is told which output it is about.
  Status OpenName(std::string_view name, const OutputRules& rules);
  Status OpenOwnDescriptor(int fd, const OutputRules& rules);
  Status OpenOtherDescriptor(int folder, const std::string& name,
                             const OutputRules& rules);
  Status OpenExisting(int folder, const std::string& name,
                      const struct stat& existing, const OutputRules& rules);
  // Takes `folder` (opened O_PATH); `shown_folder` names it in messages.
  Status OpenTemporary(int folder, const std::string& name,
                       const std::string& shown_folder,
                       const struct stat* replaced, const OutputRules& rules);
  // Prepare, before the failure is told which output it is about.
  Status PrepareUnnamed(bool sync);
  // Closes fd_, which the output owns; returns 0 or the errno.
  int CloseDescriptor();
  void CloseFolder();

  std::string display_name_;
  OutputIdentity identity_;
  int fd_ = -1;
  bool owns_fd_ = false;
  // A file another process had open, written from the start: cut to what
  // was written when committed.
  bool truncate_at_commit_ = false;
  off_t written_ = 0;
  // The mode to give the temporary file again once written, when it has
  // set-ID bits; else 0.
  mode_t set_id_mode_ = 0;
  // The folder of the temporary file, the final name in it and, once it has
  // one, the temporary file's name.
  int folder_fd_ = -1;
  std::string target_name_;
  TemporaryName temporary_;
  bool prepared_ = false;
};

// Commits the outputs of one run all or nothing, as far as a file system
// allows. Every one is written (and synced to the disk, with `sync`) while
// it has no name (an unnamed
// temporary file); then, in one stretch of blocked signals, every one is
// named and closed, and only then renamed. A write, a sync, a full disk or
// a folder that refuses a new name fails the run with every target as it
// was; a signal that can be caught leaves every target as it was or every
// one replaced; SIGKILL leaves nothing behind but in that stretch (a few
// system calls), where it can leave hidden names and the outputs renamed
// so far. A named temporary file (a file system without unnamed ones) has
// its hidden name from the start, which SIGKILL leaves whenever it comes.
// Should a rename fail (its folder removed or made read-only meanwhile),
// the outputs before it are already replaced. nullptr entries are skipped;
// a failure names the output it is about, and every output not replaced is
// dropped.
Status CommitTogether(std::span<OutputFile* const> outputs, bool sync);

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_OUTPUT_FILE_H_
