#ifndef CMF2INC_FILES_FILE_SOURCE_H_
#define CMF2INC_FILES_FILE_SOURCE_H_

#include <sys/stat.h>

#include <string>

#include "cmf/input_stream.h"
#include "common/status.h"

namespace cmf2inc {

// The CMF file, read at absolute offsets.
class FileSource : public InputSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // Fails (kExitNoInput) when `name` cannot be read as a file: a directory
  // is one, a pipe or terminal that cannot seek another.
  Status Open(const std::string& name);
  // The same, for the descriptor the program was given as standard input.
  Status OpenStandardInput();

  ReadResult ReadAt(int64_t offset, uint8_t* destination,
                    size_t count) override;

  const struct stat& status() const { return status_; }

 private:
  // Checks that the open descriptor can be read as a file; returns the
  // errno of why not, or 0.
  int Check();

  int fd_ = -1;
  struct stat status_ {};
};

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_FILE_SOURCE_H_
