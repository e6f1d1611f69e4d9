#include "sound/sound_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "support/run_program.h"

namespace cmf2inc {
namespace {

using Samples = std::vector<int16_t>;

// One second of a 440 Hz sine at half scale, and every extreme value.
Samples TestSamples(int rate) {
  Samples samples(rate);
  for (int i = 0; i < rate; ++i) {
    samples[i] = static_cast<int16_t>(
        16384 * std::sin(2 * std::numbers::pi * 440 * i / rate));
  }
  samples[0] = -32768;
  samples[1] = 32767;
  return samples;
}

struct ReadBack {
  SF_INFO info{};
  Samples samples;
};

ReadBack ReadSoundFile(SNDFILE* file, const SF_INFO& info) {
  ReadBack read;
  read.info = info;
  if (file == nullptr) {
    ADD_FAILURE() << "libsndfile cannot read it: " << sf_strerror(nullptr);
    return read;
  }
  read.samples.resize(static_cast<size_t>(info.frames));
  EXPECT_EQ(sf_read_short(file, read.samples.data(), info.frames), info.frames);
  sf_close(file);
  return read;
}

double Rms(const Samples& samples, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i)
    sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(SoundFileWriterTest, WritesA16BitMonoWavOnAnOpenDescriptor) {
  testing::TemporaryFolder folder;
  const std::string path = folder.PathOf("song.wav");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  std::unique_ptr<SoundFileWriter> wav = SoundFileWriter::OpenWav(fd, 22050);
  ASSERT_FALSE(wav->failed()) << wav->status().reason();
  const Samples samples = TestSamples(22050);
  const std::span<const int16_t> all(samples);
  EXPECT_TRUE(wav->Take(all.first(1000)));
  EXPECT_TRUE(wav->Take(all.subspan(1000)));
  EXPECT_TRUE(wav->Finish().ok()) << wav->status().reason();
  EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "the descriptor was closed";
  EXPECT_EQ(close(fd), 0);

  SF_INFO info{};
  const ReadBack read =
      ReadSoundFile(sf_open(path.c_str(), SFM_READ, &info), info);
  EXPECT_EQ(read.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(read.info.channels, 1);
  EXPECT_EQ(read.info.samplerate, 22050);
  EXPECT_EQ(read.samples, samples);
  // The RIFF header and 2 bytes a sample, nothing else.
  EXPECT_EQ(testing::ReadWholeFile(path).size(), 44u + 2 * samples.size());
}

TEST(SoundFileWriterTest, AFailedWriteIsReportedWithItsReason) {
  testing::TemporaryFolder folder;
  const std::string path = folder.PathOf("read-only.wav");
  ASSERT_EQ(close(open(path.c_str(), O_WRONLY | O_CREAT, 0666)), 0);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::unique_ptr<SoundFileWriter> wav = SoundFileWriter::OpenWav(fd, 44100);
  EXPECT_TRUE(wav->failed());
  EXPECT_EQ(wav->status().exit_status(), kExitInputOutput);
  EXPECT_EQ(wav->status().reason(), std::strerror(EBADF));
  const Samples samples = TestSamples(44100);
  EXPECT_FALSE(wav->Take(samples));
  EXPECT_FALSE(wav->Finish().ok());
  EXPECT_EQ(close(fd), 0);
}

TEST(SoundFileWriterTest, SizesNeverWrap) {
  testing::TemporaryFolder folder;
  const Samples samples = TestSamples(8000);
  struct Case {
    const char* what;
    int64_t most_samples;
  };
  // Made for more than a plain WAV holds, it is RF64 until it comes to fit:
  // then libsndfile makes it a RIFF WAV again.
  for (const Case& c : {
           Case{"plain", static_cast<int64_t>(samples.size())},
           Case{"rf64", SoundFileWriter::kMostPlainWavSamples + 1},
       }) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.PathOf(std::string(c.what) + ".wav");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    std::unique_ptr<SoundFileWriter> wav =
        SoundFileWriter::OpenWav(fd, 8000, c.most_samples);
    EXPECT_TRUE(wav->Take(samples));
    EXPECT_TRUE(wav->Finish().ok()) << wav->status().reason();
    EXPECT_EQ(close(fd), 0);
    SF_INFO info{};
    const ReadBack read =
        ReadSoundFile(sf_open(path.c_str(), SFM_READ, &info), info);
    // The downgraded RF64 is a WAV with the extensible format chunk.
    EXPECT_EQ(read.info.format,
              (c.most_samples > SoundFileWriter::kMostPlainWavSamples
                   ? SF_FORMAT_WAVEX
                   : SF_FORMAT_WAV) |
                  SF_FORMAT_PCM_16);
    EXPECT_EQ(read.samples, samples);
    EXPECT_TRUE(testing::ReadWholeFile(path).starts_with("RIFF"));
  }
  // Past what it was made for, it takes no more: its header could not say.
  const int fd = open(folder.PathOf("short.wav").c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::unique_ptr<SoundFileWriter> wav = SoundFileWriter::OpenWav(fd, 8000, 10);
  EXPECT_TRUE(wav->Take(std::span(samples).first(10)));
  EXPECT_FALSE(wav->Take(std::span(samples).subspan(10, 1)));
  EXPECT_EQ(wav->status().reason(),
            "the sound runs past the length its header was made for");
  EXPECT_EQ(close(fd), 0);
}

// Writes a WAV past a file size limit of 10,000 bytes; exits with 0 when
// the write and the completion fail with EFBIG.
[[noreturn]] void WriteWavPastTheSizeLimit(const std::string& path) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = {10000, 10000};
  setrlimit(RLIMIT_FSIZE, &limit);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::unique_ptr<SoundFileWriter> wav = SoundFileWriter::OpenWav(fd, 44100);
  const bool taken = wav->Take(TestSamples(44100));
  std::fprintf(stderr, "%s\n", wav->status().reason().c_str());
  const std::string too_large = std::strerror(EFBIG);
  const bool reported = !taken && wav->status().reason() == too_large &&
                        wav->Finish().reason() == too_large;
  std::exit(reported ? 0 : 1);
}

// In a child process, which the limit would otherwise bind too.
TEST(SoundFileWriterTest, AWriteThatFailsMidwayGivesItsErrno) {
  testing::TemporaryFolder folder;
  EXPECT_EXIT(WriteWavPastTheSizeLimit(folder.PathOf("limited.wav")),
              ::testing::ExitedWithCode(0), "File too large");
}

TEST(SoundFileWriterTest, WritesOggVorbisIntoMemory) {
  std::unique_ptr<SoundFileWriter> ogg = SoundFileWriter::OpenOggVorbis(44100);
  ASSERT_FALSE(ogg->failed()) << ogg->status().reason();
  const Samples samples = TestSamples(44100);
  EXPECT_TRUE(ogg->Take(samples));
  EXPECT_TRUE(ogg->Finish().ok()) << ogg->status().reason();
  const std::vector<uint8_t>& bytes = ogg->bytes();
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(std::memcmp(bytes.data(), "OggS", 4), 0);
  EXPECT_LT(bytes.size(), 2 * samples.size() / 4) << "hardly compressed";

  // Read back from a copy of the bytes, as a page would embed them.
  struct View {
    const std::vector<uint8_t>& bytes;
    sf_count_t at = 0;
  } view{bytes};
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) {
    return static_cast<sf_count_t>(static_cast<View*>(user)->bytes.size());
  };
  io.seek = [](sf_count_t offset, int whence, void* user) {
    View& v = *static_cast<View*>(user);
    const auto size = static_cast<sf_count_t>(v.bytes.size());
    v.at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? v.at : size) + offset;
    return v.at;
  };
  io.read = [](void* to, sf_count_t count, void* user) {
    View& v = *static_cast<View*>(user);
    const auto size = static_cast<sf_count_t>(v.bytes.size());
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - v.at));
    if (n > 0) std::memcpy(to, v.bytes.data() + v.at, static_cast<size_t>(n));
    v.at += n;
    return n;
  };
  io.tell = [](void* user) { return static_cast<View*>(user)->at; };
  SF_INFO info{};
  const ReadBack read =
      ReadSoundFile(sf_open_virtual(&io, SFM_READ, &info, &view), info);
  EXPECT_EQ(read.info.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  EXPECT_EQ(read.info.channels, 1);
  EXPECT_EQ(read.info.samplerate, 44100);
  ASSERT_EQ(read.samples.size(), samples.size());
  // Lossy, but the same sine: its level within 5 %.
  EXPECT_NEAR(Rms(read.samples, 4410, 44100), Rms(samples, 4410, 44100),
              Rms(samples, 4410, 44100) / 20);
}

}  // namespace
}  // namespace cmf2inc
