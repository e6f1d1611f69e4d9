#ifndef CMF2INC_FILES_FILE_SOURCE_H_
#define CMF2INC_FILES_FILE_SOURCE_H_

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_source.h"
#include "common/status.h"

namespace cmf2inc {

// What a file is to the run: the word its messages call it by, and the
// most it may hold, in bytes and as messages say it.
struct FileRole {
  std::string_view noun;
  std::string_view largest_text;
  int64_t largest;
};
// A song may be read whole (a MIDI song, a song on a pipe). Its format's
// offsets are 16 bits and real songs take a few KiB, so this bounds the
// work of a run, and no count of the events read can come near 2^31.
inline constexpr FileRole kSongRole = {"song", "64 MiB", int64_t{64} << 20};
// A bank is read at its offsets, a few KiB of it, wherever its instruments
// lie: a WAD file of a game's levels, sounds and music can hold hundreds of
// MiB. (One on a pipe is read whole all the same.)
inline constexpr FileRole kBankRole = {"bank", "1 GiB", int64_t{1} << 30};

// A file of the run's input, read at absolute offsets. One that cannot seek
// (a pipe, a socket) is read into memory first. It may hold no more than
// its role's largest; one that grows while it is read ends there.
class FileSource : public InputSource {
 public:
  explicit FileSource(const FileRole& role = kSongRole) : role_(role) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // Fails with kExitNoInput when `name` cannot be read as an input (a
  // directory, a terminal, a stream longer than the role's largest), with
  // kExitNotConverted when it is larger than the role's largest.
  Status Open(const std::string& name);
  // The same, for the descriptor the program was given as standard input.
  Status OpenStandardInput();

  ReadResult ReadAt(int64_t offset, uint8_t* destination,
                    size_t count) override;

  const struct stat& status() const { return status_; }
  // The bytes of a stream, read whole when it was opened; empty for a file
  // that seeks, which is read where it lies.
  std::span<const uint8_t> streamed() const { return memory_; }

 private:
  // Checks that the open descriptor can be read as a song, and reads a
  // stream into memory.
  Status Check();
  Status ReadStream();

  const FileRole& role_;
  int fd_ = -1;
  struct stat status_ {};
  bool streamed_ = false;  // read into `memory_`
  std::vector<uint8_t> memory_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_FILE_SOURCE_H_
