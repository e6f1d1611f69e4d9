#ifndef CMF2INC_DRIVER_OUTPUT_FILE_H_
#define CMF2INC_DRIVER_OUTPUT_FILE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "listing/listing_text.h"

namespace cmf2inc {

// A program's output file (the converter's listing), written so that a run
// that fails loses nothing.
//
// A named regular file is written to a temporary file in its folder and
// renamed over the name only by Commit, keeping the mode of a file it
// replaces. Standard output, /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N are the open descriptor itself, written at its offset.
// Other existing non-regular files (/dev/null, a FIFO) are written directly.
// Symbolic links are followed: their target is replaced.
class OutputFile : public ListingSink {
 public:
  // Open's answer when the output is the input file itself.
  static constexpr int kSameAsInput = -1;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override { Abandon(); }

  // An empty name is standard output. Returns 0, kSameAsInput, or the errno
  // of why the output cannot be created.
  int Open(std::string_view name, const struct stat& input);

  int Write(const char* data, size_t n) override;

  struct CommitError {
    int error = 0;
    bool renaming = false;  // the output could not take its name
  };
  // Makes the written output the file's content.
  CommitError Commit();
  // Drops the output: removes the temporary file, leaves the name alone.
  void Abandon();

  // The output's name for messages.
  const std::string& display_name() const { return display_name_; }

 private:
  int OpenDescriptor(int fd, const struct stat& input);
  int OpenTemporary(const std::string& target, mode_t mode,
                    const struct stat* replaced);

  std::string display_name_;
  int fd_ = -1;
  bool owns_fd_ = false;
  std::string temp_path_;  // empty unless writing a temporary file
  std::string target_path_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_DRIVER_OUTPUT_FILE_H_
