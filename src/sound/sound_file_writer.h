#ifndef CMF2INC_SOUND_SOUND_FILE_WRITER_H_
#define CMF2INC_SOUND_SOUND_FILE_WRITER_H_

// Writes the rendered mono samples into a sound file with libsndfile: a
// 16-bit PCM WAV on an open file descriptor (the preview's output file), or
// Ogg Vorbis into memory (for a page that embeds the sound).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/status.h"
#include "sound/sample_sink.h"

typedef struct sf_private_tag SNDFILE;

namespace cmf2inc {

class SoundFileWriter : public SampleSink {
 public:
  // The most samples a plain WAV holds: its sizes are 32 bits, and a few
  // hundred bytes are left for the header's chunks.
  static constexpr int64_t kMostPlainWavSamples =
      (int64_t{0xFFFFFFFF} - 1024) / 2;

  // A WAV written on `fd` from its current offset (a fresh file's start),
  // which stays open: its owner closes it. The header is completed last, so
  // `fd` must seek and must not append: else the writer has failed from the
  // start (kExitCannotCreate, with a reason for the user). It takes at most
  // `most_samples`; past what a plain WAV holds it is an RF64 file, which
  // libsndfile writes as a plain WAV when it comes to fit after all. So no
  // size in its header ever wraps.
  static std::unique_ptr<SoundFileWriter> OpenWav(
      int fd, int sample_rate, int64_t most_samples = kMostPlainWavSamples);
  // An Ogg Vorbis file in memory, read from bytes() after Finish, encoded
  // at libsndfile's quality (0 the lowest, 1 the highest); a negative
  // quality keeps libsndfile's default.
  static std::unique_ptr<SoundFileWriter> OpenOggVorbis(int sample_rate,
                                                        double quality = -1);
  // Both give a writer that may have failed already, when libsndfile cannot
  // start the file: then it takes no samples and Finish fails.

  ~SoundFileWriter() override;
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  bool Take(std::span<const int16_t> samples) override;

  // Completes the file (the WAV's sizes, the last Vorbis pages). Fails
  // (kExitInputOutput) when a write has failed, now or before.
  Status Finish();

  bool failed() const { return failed_; }
  // Why it failed: the failed system call's reason, or libsndfile's.
  const Status& status() const { return status_; }

  // The in-memory file's bytes (OpenOggVorbis only).
  const std::vector<uint8_t>& bytes() const;

 private:
  struct MemoryFile;  // the bytes behind libsndfile's virtual I/O

  SoundFileWriter() = default;
  // Throws std::bad_alloc when the file in memory found no room.
  void ThrowIfOutOfMemory() const;
  // Notes the failure of the call before, on `file` (nullptr: opening).
  void Fail(SNDFILE* file);

  SNDFILE* file_ = nullptr;
  std::unique_ptr<MemoryFile> memory_;
  int64_t samples_left_ = INT64_MAX;  // that the file takes
  Status status_;
  bool failed_ = false;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_SOUND_FILE_WRITER_H_
