#ifndef CMF2INC_FILES_FILE_SOURCE_H_
#define CMF2INC_FILES_FILE_SOURCE_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/input_source.h"
#include "common/status.h"

namespace cmf2inc {

// The song's file, read at absolute offsets. One that cannot seek (a pipe,
// a socket) is read into memory first. No song may be larger than
// kLargestSong bytes: the format's offsets are 16 bits and real songs take
// a few KiB, so this bounds the work of a run, and no count of the events
// read can come near 2^31. A file that grows while it is read ends there.
// A bank's file (a WAD of a game can be larger) is read at its offsets
// whatever its size; only one on a stream is bound, as it is read whole.
class FileSource : public InputSource {
 public:
  static constexpr int64_t kLargestSong = int64_t{64} << 20;
  enum class Kind { kSong, kBank };

  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // Fails with kExitNoInput when `name` cannot be read as a song (a
  // directory, a terminal), with kExitNotConverted when a song is larger
  // than kLargestSong.
  Status Open(const std::string& name, Kind kind = Kind::kSong);
  // The same, for the descriptor the program was given as standard input.
  Status OpenStandardInput();

  ReadResult ReadAt(int64_t offset, uint8_t* destination,
                    size_t count) override;

  const struct stat& status() const { return status_; }

 private:
  // Checks that the open descriptor can be read as a song, and reads a
  // stream into memory.
  Status Check();
  Status ReadStream();

  int fd_ = -1;
  Kind kind_ = Kind::kSong;
  struct stat status_ {};
  bool streamed_ = false;  // read into `memory_`
  std::vector<uint8_t> memory_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_FILE_SOURCE_H_
