#include "cmf/input_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace cmf2inc {
namespace {

// Bytes 0, 1, 2, ... (mod 251, so no window size lines up with the pattern).
std::vector<uint8_t> CountingBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

// A file whose every read fails, as one that cannot be opened or read.
class FailingSource : public InputSource {
 public:
  ReadResult ReadAt(int64_t, uint8_t*, size_t) override {
    return {0, Status::SystemFailure(kExitInputOutput, EIO)};
  }
};

class InputStreamTest : public ::testing::Test {
 protected:
  InputStream& Open(std::vector<uint8_t> bytes) {
    bytes_ = std::move(bytes);
    source_ = std::make_unique<MemorySource>(bytes_);
    stream_ = std::make_unique<InputStream>(*source_, *window_);
    return *stream_;
  }

  std::vector<uint8_t> bytes_;
  std::unique_ptr<std::array<uint8_t, InputStream::kWindowSize>> window_ =
      std::make_unique<std::array<uint8_t, InputStream::kWindowSize>>();
  std::unique_ptr<MemorySource> source_;
  std::unique_ptr<InputStream> stream_;
};

TEST_F(InputStreamTest, ReadsBytesAndLittleEndianWordsInOrder) {
  InputStream& input = Open({0x11, 0x34, 0x12, 0xAA, 0xBB, 0xCC});
  EXPECT_EQ(input.ReadByte(), 0x11);
  EXPECT_EQ(input.ReadWord(), 0x1234);
  uint8_t rest[3];
  input.ReadBytes(rest, 3);
  EXPECT_EQ(std::vector<uint8_t>(rest, rest + 3),
            (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
  EXPECT_FALSE(input.failed());
  EXPECT_EQ(input.CurrentPosition(), 6);
}

TEST_F(InputStreamTest, ReadEndingAtLastByteSucceedsAndTheNextFails) {
  InputStream& input = Open({1, 2, 3});
  uint8_t three[3];
  input.ReadBytes(three, 3);
  EXPECT_EQ(three[2], 3);
  EXPECT_FALSE(input.failed());
  EXPECT_EQ(input.CurrentPosition(), 3);

  EXPECT_EQ(input.ReadByte(), 0);
  EXPECT_TRUE(input.failed());
  EXPECT_EQ(input.CurrentPosition(), -1);
  EXPECT_TRUE(input.read_status().ok());  // a mere end of file
}

TEST_F(InputStreamTest, ReadRunningPastTheEndYieldsOnlyZeros) {
  InputStream& input = Open({0, 0, 0, 9, 9, 9, 9, 9});
  input.SeekTo(3);  // 5 bytes remain
  std::array<uint8_t, 16> record;
  record.fill(0xAA);
  input.ReadBytes(record.data(), record.size());
  for (uint8_t byte : record) EXPECT_EQ(byte, 0);
  EXPECT_TRUE(input.failed());
}

TEST_F(InputStreamTest, FailureIsStickyWhateverTheCallerDoes) {
  InputStream& input = Open({7, 8, 9});
  input.SeekTo(1);
  EXPECT_EQ(input.ReadByte(), 8);
  input.SeekTo(100);  // accepted; only the read fails
  EXPECT_FALSE(input.failed());
  EXPECT_EQ(input.ReadByte(), 0);
  ASSERT_TRUE(input.failed());

  input.SeekTo(0);
  EXPECT_EQ(input.CurrentPosition(), -1);
  EXPECT_EQ(input.ReadByte(), 0);
  EXPECT_EQ(input.ReadWord(), 0);
  EXPECT_TRUE(input.failed());
}

TEST_F(InputStreamTest, NegativeSeekFailsAndBufferedBytesAreNotServed) {
  InputStream& input = Open({7, 8, 9});
  EXPECT_EQ(input.ReadByte(), 7);  // the window now holds all three bytes
  input.SeekTo(-1);
  EXPECT_TRUE(input.failed());
  EXPECT_EQ(input.ReadByte(), 0);
  EXPECT_EQ(input.ReadByte(), 0);
}

TEST_F(InputStreamTest, SteppingBackOneByteRereadsIt) {
  // Also where the byte is the first or the last of a window.
  InputStream& input = Open(CountingBytes(3 * InputStream::kWindowSize));
  for (int64_t at : {int64_t{5}, int64_t{InputStream::kWindowSize - 1},
                     int64_t{InputStream::kWindowSize},
                     int64_t{2 * InputStream::kWindowSize}}) {
    input.SeekTo(at);
    const uint8_t byte = input.ReadByte();
    EXPECT_EQ(byte, bytes_[at]);
    input.SeekTo(input.CurrentPosition() - 1);
    EXPECT_EQ(input.CurrentPosition(), at);
    EXPECT_EQ(input.ReadByte(), byte) << "at " << at;
    EXPECT_EQ(input.ReadByte(), bytes_[at + 1]) << "at " << at;
  }
  EXPECT_FALSE(input.failed());
}

TEST_F(InputStreamTest, LongReadsCrossWindowsUnchanged) {
  const size_t size = 2 * InputStream::kWindowSize + 100;
  InputStream& input = Open(CountingBytes(size));
  input.SeekTo(InputStream::kWindowSize - 10);
  std::vector<uint8_t> run(InputStream::kWindowSize + 50);
  input.ReadBytes(run.data(), run.size());
  EXPECT_TRUE(std::equal(run.begin(), run.end(),
                         bytes_.begin() + InputStream::kWindowSize - 10));
  EXPECT_EQ(input.CurrentPosition(),
            static_cast<int64_t>(2 * InputStream::kWindowSize + 40));

  std::vector<uint8_t> one_by_one;
  input.SeekTo(0);
  for (size_t i = 0; i < size; ++i) one_by_one.push_back(input.ReadByte());
  EXPECT_EQ(one_by_one, bytes_);
  EXPECT_FALSE(input.failed());
}

TEST_F(InputStreamTest, SkipFailsExactlyWhenReadingTheBytesWould) {
  InputStream& input = Open({1, 2, 3, 4, 5});
  input.Skip(2);
  EXPECT_EQ(input.ReadByte(), 3);
  input.Skip(2);  // up to the last byte
  EXPECT_FALSE(input.failed());
  EXPECT_EQ(input.CurrentPosition(), 5);
  input.Skip(1);
  EXPECT_TRUE(input.failed());
}

TEST_F(InputStreamTest, EmptyFileFailsAtTheFirstRead) {
  InputStream& input = Open({});
  EXPECT_EQ(input.CurrentPosition(), 0);
  EXPECT_EQ(input.ReadByte(), 0);
  EXPECT_TRUE(input.failed());
}

TEST(InputStreamErrorTest, ReadErrorFailsTheStreamAndKeepsTheErrno) {
  FailingSource source;
  auto window =
      std::make_unique<std::array<uint8_t, InputStream::kWindowSize>>();
  InputStream input(source, *window);
  uint8_t bytes[4] = {1, 2, 3, 4};
  input.ReadBytes(bytes, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_TRUE(input.failed());
  EXPECT_EQ(input.read_status().reason(), std::strerror(EIO));
  EXPECT_EQ(input.CurrentPosition(), -1);
}

}  // namespace
}  // namespace cmf2inc
