#include "cmf/cmf_header.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using Records = std::vector<InstrumentRegisters>;

// Reads the header of `song`, leaving the input at its event stream.
struct HeaderRead {
  explicit HeaderRead(std::vector<uint8_t> song) : bytes(std::move(song)) {
    ReadCmfHeader(input, *header);
    records.assign(header->instrument_records().begin(),
                   header->instrument_records().end());
  }

  std::vector<uint8_t> bytes;
  MemorySource source{bytes};
  std::unique_ptr<std::array<uint8_t, InputStream::kWindowSize>> window =
      std::make_unique<std::array<uint8_t, InputStream::kWindowSize>>();
  InputStream input{source, *window};
  std::unique_ptr<CmfHeader> header = std::make_unique<CmfHeader>();
  Records records;
};

constexpr InstrumentRegisters kZeroRecord{};

TEST(CmfHeaderTest, KeepsRegisterBytesOfEachRecordAndSkipsTheRest) {
  const InstrumentRegisters first = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                     0x16, 0x17, 0x18, 0x19, 0x1A};
  const InstrumentRegisters second = {0xAB, 0x05, 0xFF, 0x00, 0xA0, 0x9F,
                                      0x01, 0x10, 0xF0, 0x0F, 0x7E};
  std::vector<uint8_t> song = CmfSongWriter()
                                  .Instrument(first)
                                  .Instrument(second)
                                  .EndOfTrack(0)
                                  .Bytes();
  // Reserved bytes 11 to 15 of both records are not register bytes.
  for (size_t i : {51u, 52u, 53u, 54u, 55u, 67u, 68u, 69u, 70u, 71u}) {
    song[i] = 0xEE;
  }
  HeaderRead read(song);
  EXPECT_EQ(read.records, (Records{first, second}));
  EXPECT_EQ(read.header->instrument_block_offset, 40);
  EXPECT_FALSE(read.input.failed());
}

TEST(CmfHeaderTest, CountIsTheLowByteOfItsWord) {
  struct Case {
    uint8_t low, high;
    size_t count;
  };
  for (const Case& c :
       {Case{0x00, 0x01, 0}, Case{0x02, 0x01, 2}, Case{0xFF, 0x00, 255}}) {
    std::vector<uint8_t> song(40 + 255 * 16, 0x33);
    song[6] = 40;
    song[7] = 0;
    song[36] = c.low;
    song[37] = c.high;
    HeaderRead read(song);
    EXPECT_EQ(read.records.size(), c.count);
    EXPECT_FALSE(read.input.failed());
  }
}

TEST(CmfHeaderTest, RecordsPastTheEndOfTheFileAreZeros) {
  // Three records asked for, one and a half in the file.
  std::vector<uint8_t> song =
      CmfSongWriter()
          .Instrument({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
          .Instrument({12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22})
          .Bytes();
  song.resize(40 + 16 + 8);
  song[36] = 3;
  HeaderRead read(song);
  EXPECT_EQ(
      read.records,
      (Records{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kZeroRecord, kZeroRecord}));
  // Failed for good: the event stream is never reached.
  EXPECT_TRUE(read.input.failed());
  EXPECT_EQ(read.input.CurrentPosition(), -1);
}

TEST(CmfHeaderTest, InstrumentOffsetIsFollowedWhereverItPoints) {
  std::vector<uint8_t> song = CmfSongWriter().EndOfTrack(0).Bytes();
  song[36] = 2;
  song[6] = 0;  // the first record is the header itself: "CTMF", ...
  HeaderRead read(song);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0],
            (InstrumentRegisters{0x43, 0x54, 0x4D, 0x46, 0x01, 0x01, 0x00, 0x00,
                                 0x28, 0x00, 0x60}));
  EXPECT_FALSE(read.input.failed());

  song[6] = 0xFF;  // far beyond the end of the file
  HeaderRead beyond(song);
  EXPECT_EQ(beyond.records, (Records{kZeroRecord, kZeroRecord}));
  EXPECT_TRUE(beyond.input.failed());
}

TEST(CmfHeaderTest, ShortFileHasNoInstruments) {
  HeaderRead read(std::vector<uint8_t>(36, 0x05));
  EXPECT_EQ(read.records.size(), 0u);
  EXPECT_TRUE(read.input.failed());
}

TEST(CmfHeaderTest, LeavesTheInputAtTheEventStream) {
  std::vector<uint8_t> song =
      CmfSongWriter()
          .Instrument({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
          .Program(0, 3, 9)
          .Bytes();
  HeaderRead read(song);
  EXPECT_EQ(read.input.CurrentPosition(), 56);
  EXPECT_EQ(read.input.ReadByte(), 0x00);  // the delta time
  EXPECT_EQ(read.input.ReadByte(), 0xC3);

  // A two-byte offset, read low byte first.
  song.resize(0x0123 + 1, 0);
  song[8] = 0x23;
  song[9] = 0x01;
  song[0x0123] = 0x7B;
  HeaderRead moved(song);
  EXPECT_EQ(moved.header->music_block_offset, 0x0123);
  EXPECT_EQ(moved.input.CurrentPosition(), 0x0123);
  EXPECT_EQ(moved.input.ReadByte(), 0x7B);
}

}  // namespace
}  // namespace cmf2inc
