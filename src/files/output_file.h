#ifndef CMF2INC_FILES_OUTPUT_FILE_H_
#define CMF2INC_FILES_OUTPUT_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "listing/listing_text.h"

namespace cmf2inc {

// Whether writing `output` would overwrite `input`: the same regular file
// (device and inode) or the same block device (device number). Character
// devices such as /dev/null may be both.
bool IsSameFile(const struct stat& input, const struct stat& output);

// A program's output file (the converter's listing), written so that a run
// that fails or is interrupted loses nothing and leaves nothing behind.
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
// replaced, the links stay. A file that is a CMF song is never replaced:
// `cmf2inc a.cmf b.cmf`, with b.cmf meant as a second song, would lose it.
class OutputFile : public ListingSink {
 public:
  struct OpenError {
    enum Kind { kNone, kSystem, kSameAsInput, kIsSong, kNoTemporary };
    Kind kind = kNone;
    int error = 0;       // the errno of kSystem and kNoTemporary
    std::string folder;  // kNoTemporary: where the temporary file belongs

    explicit operator bool() const { return kind != kNone; }
    // Why, for a message; `output` says what the file is ("listing").
    std::string Reason(std::string_view output) const;
  };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override { Abandon(); }

  // An empty name is standard output. Call once.
  OpenError Open(std::string_view name, const struct stat& input);

  int Write(const char* data, size_t n) override;

  struct CommitError {
    int error = 0;
    bool renaming = false;  // the output could not take its name or mode
  };
  // Makes the written output the file's content. On failure the temporary
  // file is already gone when this returns.
  CommitError Commit();
  // Drops the output: removes the temporary file, leaves the name alone.
  void Abandon();

  // The output's name for messages.
  const std::string& display_name() const { return display_name_; }
  // The open descriptor, for a writer that writes and seeks by itself (a
  // sound file): what it writes, Commit takes as the output, once told how
  // long the output came to.
  int descriptor() const { return fd_; }
  void WroteThroughDescriptor(off_t length) { written_ = length; }

 private:
  OpenError OpenOwnDescriptor(int fd, const struct stat& input);
  OpenError OpenOtherDescriptor(int folder, const std::string& name,
                                const struct stat& input);
  // Takes `folder` (opened O_PATH); `shown_folder` names it in messages.
  OpenError OpenTemporary(int folder, const std::string& name,
                          const std::string& shown_folder,
                          const struct stat* replaced);
  int CreateUnnamedTemporary(mode_t mode);
  int CreateNamedTemporary(mode_t mode);
  int NameTemporary();
  void CloseFolder();

  std::string display_name_;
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
  std::string temporary_name_;
  int temporary_slot_ = -1;  // where the signal handler finds the name
};

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_OUTPUT_FILE_H_
