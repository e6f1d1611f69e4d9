#include "sound/sound_file_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace cmf2inc {
namespace {

SF_INFO MonoInfo(int sample_rate, int format) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = 1;
  info.format = format;
  return info;
}

// The errno behind a libsndfile status (libsndfile keeps only its text),
// as it stood right after the failed call.
// libsndfile's words for its error `code`. It prints a line on standard
// output for a code it does not know, which would land in a WAV written
// there, so those it is never asked.
const char* LibraryReason(int code) {
  if (code < 0) return "libsndfile failed";
  return sf_error_number(code);
}

// A failed write: the system's reason where a system call failed, else
// libsndfile's.
Status WriteFailure(int status, int error, const char* library_reason) {
  if (status == SF_ERR_SYSTEM) {
    return Status::SystemFailure(kExitInputOutput, error != 0 ? error : EIO);
  }
  return Status::Failure(kExitInputOutput, library_reason);
}

// The first room of a file in memory: about an hour of the report's sound.
constexpr size_t kFirstRoomBytes = size_t{16} << 20;

// A WAV's sizes are written into its header once the sound is complete, by
// seeking back to it: a descriptor that cannot do that is refused before a
// sample is made, in words the user can act on.
Status CheckWavDescriptor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return Status::SystemFailure(kExitCannotCreate, errno);
  if ((flags & O_APPEND) != 0) {
    return Status::Failure(
        kExitCannotCreate,
        "is open for appending (>>), where a WAV's header, which is "
        "completed last, cannot be written; give the WAV a file of its own");
  }
  if (lseek(fd, 0, SEEK_CUR) < 0) {
    if (errno != ESPIPE) return Status::SystemFailure(kExitCannotCreate, errno);
    return Status::Failure(
        kExitCannotCreate,
        "is a pipe or a socket, which cannot seek back to complete a WAV's "
        "header; give the WAV a file name");
  }
  return Status();
}

}  // namespace

// A growing file in memory, with the callbacks through which libsndfile
// reads, writes and seeks in it.
struct SoundFileWriter::MemoryFile {
  std::vector<uint8_t> bytes;
  sf_count_t position = 0;
  // A write found no memory. An exception must not unwind through
  // libsndfile's C code, so the write fails instead and the writer throws
  // once libsndfile has returned.
  bool out_of_memory = false;
  SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};

  static MemoryFile& Of(void* user) { return *static_cast<MemoryFile*>(user); }

  static sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(Of(user).bytes.size());
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    MemoryFile& file = Of(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file.position
                                                 : Length(user);
    if (base + offset < 0) return -1;
    file.position = base + offset;
    return file.position;
  }
  static sf_count_t Read(void* destination, sf_count_t count, void* user) {
    MemoryFile& file = Of(user);
    const sf_count_t left =
        std::max<sf_count_t>(0, Length(user) - file.position);
    const sf_count_t n = std::min(count, left);
    if (n > 0) {
      std::memcpy(destination, file.bytes.data() + file.position,
                  static_cast<size_t>(n));
      file.position += n;
    }
    return n;
  }
  static sf_count_t Write(const void* source, sf_count_t count, void* user) {
    if (count <= 0) return 0;
    MemoryFile& file = Of(user);
    const auto end = static_cast<size_t>(file.position + count);
    try {
      if (end > file.bytes.capacity()) {
        // Room in large steps: room not yet written costs only address
        // space, and every step copies the bytes, holding them twice for a
        // moment.
        file.bytes.reserve(
            std::max({end, 2 * file.bytes.capacity(), kFirstRoomBytes}));
      }
      if (end > file.bytes.size()) file.bytes.resize(end);
    } catch (const std::bad_alloc&) {
      file.out_of_memory = true;
      return 0;
    }
    std::memcpy(file.bytes.data() + file.position, source,
                static_cast<size_t>(count));
    file.position += count;
    return count;
  }
  static sf_count_t Tell(void* user) { return Of(user).position; }
};

std::unique_ptr<SoundFileWriter> SoundFileWriter::OpenWav(
    int fd, int sample_rate, int64_t most_samples) {
  assert(most_samples >= 0);
  std::unique_ptr<SoundFileWriter> writer(new SoundFileWriter());
  writer->samples_left_ = most_samples;
  if (Status refused = CheckWavDescriptor(fd); !refused.ok()) {
    writer->failed_ = true;
    writer->status_ = std::move(refused);
    return writer;
  }
  // libsndfile closes the descriptor of a file it fails to open, whatever
  // it is told, so it gets a copy of its own to close.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    writer->failed_ = true;
    writer->status_ = Status::SystemFailure(kExitInputOutput, errno);
    return writer;
  }
  const bool large = most_samples > kMostPlainWavSamples;
  SF_INFO info = MonoInfo(
      sample_rate, (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16);
  errno = 0;
  writer->file_ = sf_open_fd(copy, SFM_WRITE, &info, SF_TRUE);
  if (writer->file_ == nullptr) {
    writer->Fail(nullptr);
  } else if (large && sf_command(writer->file_, SFC_RF64_AUTO_DOWNGRADE,
                                 nullptr, SF_TRUE) != SF_TRUE) {
    writer->Fail(writer->file_);
  }
  return writer;
}

std::unique_ptr<SoundFileWriter> SoundFileWriter::OpenOggVorbis(
    int sample_rate, double quality) {
  std::unique_ptr<SoundFileWriter> writer(new SoundFileWriter());
  writer->memory_ = std::make_unique<MemoryFile>();
  MemoryFile& memory = *writer->memory_;
  SF_INFO info = MonoInfo(sample_rate, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  errno = 0;
  writer->file_ = sf_open_virtual(&memory.io, SFM_WRITE, &info, &memory);
  if (writer->file_ == nullptr) {
    writer->Fail(nullptr);
  } else if (quality >= 0 &&
             sf_command(writer->file_, SFC_SET_VBR_ENCODING_QUALITY, &quality,
                        sizeof quality) != SF_TRUE) {
    writer->Fail(writer->file_);
  }
  return writer;
}

SoundFileWriter::~SoundFileWriter() {
  if (file_ != nullptr) sf_close(file_);
}

bool SoundFileWriter::Take(std::span<const int16_t> samples) {
  if (failed_) return false;
  assert(file_ != nullptr && "Take after Finish");
  const auto count = static_cast<sf_count_t>(samples.size());
  if (count > samples_left_) {
    failed_ = true;
    status_ = Status::Failure(kExitInputOutput,
                              "the sound runs past the length its header "
                              "was made for");
    return false;
  }
  samples_left_ -= count;
  errno = 0;
  if (sf_write_short(file_, samples.data(), count) != count) {
    ThrowIfOutOfMemory();
    Fail(file_);
  }
  return !failed_;
}

void SoundFileWriter::ThrowIfOutOfMemory() const {
  if (memory_ != nullptr && memory_->out_of_memory) throw std::bad_alloc();
}

Status SoundFileWriter::Finish() {
  SNDFILE* file = file_;
  file_ = nullptr;
  if (failed_) {
    if (file != nullptr) sf_close(file);
    return status_;
  }
  assert(file != nullptr && "Finish twice");
  errno = 0;
  const int status = sf_close(file);
  const int error = errno;
  ThrowIfOutOfMemory();
  if (status != SF_ERR_NO_ERROR) {
    failed_ = true;
    status_ = WriteFailure(status, error, LibraryReason(status));
  }
  return status_;
}

const std::vector<uint8_t>& SoundFileWriter::bytes() const {
  assert(memory_ != nullptr);
  return memory_->bytes;
}

void SoundFileWriter::Fail(SNDFILE* file) {
  const int error = errno;
  failed_ = true;
  const int code = sf_error(file);
  status_ = WriteFailure(code, error,
                         code < 0 ? LibraryReason(code) : sf_strerror(file));
}

}  // namespace cmf2inc
