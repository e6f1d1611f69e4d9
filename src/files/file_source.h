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
// most it may hold, with the words that refuse more: as a file that seeks
// (read where it lies), and as a stream (a pipe, read whole first).
struct FileRole {
  std::string_view noun;
  int64_t largest;
  std::string_view too_large;
  int64_t largest_stream;
  std::string_view stream_too_long;
};
// A song may be read whole (a MIDI song, a song on a pipe). Its format's
// offsets are 16 bits and real songs take a few KiB, so this bounds the
// work of a run, and no count of the events read can come near 2^31.
inline constexpr FileRole kSongRole = {
    "song", int64_t{64} << 20,
    "is larger than 64 MiB, more than any song can be; not reading it",
    int64_t{64} << 20,
    "holds more than 64 MiB, more than any song; not reading it"};
// A bank is read at its offsets, a few KiB of it, wherever its instruments
// lie: a WAD file of a game's levels, sounds and music can hold hundreds of
// MiB. One on a pipe is read whole first, so it is held to a song's size.
inline constexpr FileRole kBankRole = {
    "bank", int64_t{1} << 30,
    "is larger than 1 GiB, more than any bank can be; not reading it",
    int64_t{64} << 20,
    "holds more than 64 MiB, more than a bank read from a pipe may; give it "
    "as a file"};

// A file of the run's input, read at absolute offsets. One that cannot seek
// (a pipe, a socket) is read into memory first. It may hold no more than
// its role allows; one that grows while it is read ends there.
class FileSource : public InputSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;

  // Fails with kExitNoInput when `name` cannot be read as the `role` (a
  // directory, a terminal, a stream longer than it may be), with
  // kExitNotConverted when it is larger than it may be.
  Status Open(const std::string& name, const FileRole& role = kSongRole);
  // The same, for the descriptor the program was given as standard input:
  // a song.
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

  const FileRole* role_ = &kSongRole;
  int fd_ = -1;
  struct stat status_ {};
  bool streamed_ = false;  // read into `memory_`
  std::vector<uint8_t> memory_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_FILES_FILE_SOURCE_H_
