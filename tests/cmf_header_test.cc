#include "cmf/cmf_header.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cmf_song_writer.h"
#include "support/fixtures.h"

namespace cmf2inc {
namespace {

using testing::ListingLines;

// Reads the instrument section of `song` and then moves to its event stream.
struct HeaderRead {
  explicit HeaderRead(std::vector<uint8_t> song) : bytes(std::move(song)) {
    Listing listing(listing_buffer, sink);
    WriteInstrumentSection(input, listing);
    listing.Flush();
    lines = ListingLines(sink.text);
  }

  std::vector<uint8_t> bytes;
  MemorySource source{bytes};
  std::unique_ptr<std::array<uint8_t, InputStream::kWindowSize>> window =
      std::make_unique<std::array<uint8_t, InputStream::kWindowSize>>();
  InputStream input{source, *window};
  std::array<char, 64 * 1024> listing_buffer;
  StringSink sink;
  std::vector<std::string> lines;
};

const std::string kZeroRecordLine =
    "    DB 000h, 000h, 000h, 000h, 000h, 000h, 000h, 000h, 000h, 000h, 000h";

TEST(CmfHeaderTest, CopiesRegisterBytesOfEachRecordAndSkipsTheRest) {
  std::vector<uint8_t> song = CmfSongWriter()
                                  .Instrument({0x10, 0x11, 0x12, 0x13, 0x14,
                                               0x15, 0x16, 0x17, 0x18, 0x19,
                                               0x1A})
                                  .Instrument({0xAB, 0x05, 0xFF, 0x00, 0xA0,
                                               0x9F, 0x01, 0x10, 0xF0, 0x0F,
                                               0x7E})
                                  .EndOfTrack(0)
                                  .Bytes();
  // Reserved bytes 11 to 15 of both records never reach the listing.
  for (size_t i : {51u, 52u, 53u, 54u, 55u, 67u, 68u, 69u, 70u, 71u}) {
    song[i] = 0xEE;
  }
  HeaderRead read(song);
  EXPECT_EQ(read.lines,
            (std::vector<std::string>{
                "", "CMF_NInstruments = 2", "", "CMF_Instruments:",
                "    DB 010h, 011h, 012h, 013h, 014h, 015h, 016h, 017h, "
                "018h, 019h, 01Ah",
                "    DB 0ABh, 005h, 0FFh, 000h, 0A0h, 09Fh, 001h, 010h, "
                "0F0h, 00Fh, 07Eh"}));
  EXPECT_FALSE(read.input.failed());
}

TEST(CmfHeaderTest, NoInstrumentsLeavesTheLabelLast) {
  HeaderRead read(CmfSongWriter().EndOfTrack(0).Bytes());
  EXPECT_EQ(read.lines, (std::vector<std::string>{"", "CMF_NInstruments = 0",
                                                  "", "CMF_Instruments:"}));
}

TEST(CmfHeaderTest, CountIsTheLowByteOfItsWord) {
  struct Case {
    uint8_t low, high;
    const char* count_line;
    size_t record_lines;
  };
  for (const Case& c : {Case{0x00, 0x01, "CMF_NInstruments = 0", 0},
                        Case{0x02, 0x01, "CMF_NInstruments = 2", 2},
                        Case{0xFF, 0x00, "CMF_NInstruments = 255", 255}}) {
    std::vector<uint8_t> song(40 + 255 * 16, 0x33);
    song[6] = 40;
    song[7] = 0;
    song[36] = c.low;
    song[37] = c.high;
    HeaderRead read(song);
    ASSERT_GE(read.lines.size(), 4u);
    EXPECT_EQ(read.lines[1], c.count_line);
    EXPECT_EQ(read.lines.size(), 4 + c.record_lines) << c.count_line;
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
  ASSERT_EQ(read.lines.size(), 7u);
  EXPECT_EQ(read.lines[4],
            "    DB 001h, 002h, 003h, 004h, 005h, 006h, 007h, 008h, 009h, "
            "00Ah, 00Bh");
  EXPECT_EQ(read.lines[5], kZeroRecordLine);
  EXPECT_EQ(read.lines[6], kZeroRecordLine);
  EXPECT_TRUE(read.input.failed());

  SeekMusicBlock(read.input);
  EXPECT_EQ(read.input.CurrentPosition(), -1);
}

TEST(CmfHeaderTest, InstrumentOffsetIsFollowedWhereverItPoints) {
  std::vector<uint8_t> song = CmfSongWriter().EndOfTrack(0).Bytes();
  song[36] = 2;
  song[6] = 0;  // the first record is the header itself: "CTMF", ...
  HeaderRead read(song);
  ASSERT_EQ(read.lines.size(), 6u);
  EXPECT_EQ(read.lines[4],
            "    DB 043h, 054h, 04Dh, 046h, 001h, 001h, 000h, 000h, 028h, "
            "000h, 060h");
  EXPECT_FALSE(read.input.failed());

  song[6] = 0xFF;  // far beyond the end of the file
  HeaderRead beyond(song);
  ASSERT_EQ(beyond.lines.size(), 6u);
  EXPECT_EQ(beyond.lines[4], kZeroRecordLine);
  EXPECT_EQ(beyond.lines[5], kZeroRecordLine);
  EXPECT_TRUE(beyond.input.failed());
}

TEST(CmfHeaderTest, ShortFileHasNoInstruments) {
  HeaderRead read(std::vector<uint8_t>(36, 0x05));
  EXPECT_EQ(read.lines[1], "CMF_NInstruments = 0");
  EXPECT_EQ(read.lines.size(), 4u);
  EXPECT_TRUE(read.input.failed());
}

TEST(CmfHeaderTest, SeekMusicBlockGoesToTheEventStream) {
  std::vector<uint8_t> song =
      CmfSongWriter()
          .Instrument({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
          .Program(0, 3, 9)
          .Bytes();
  HeaderRead read(song);
  SeekMusicBlock(read.input);
  EXPECT_EQ(read.input.CurrentPosition(), 56);
  EXPECT_EQ(read.input.ReadByte(), 0x00);  // the delta time
  EXPECT_EQ(read.input.ReadByte(), 0xC3);

  // A two-byte offset, read low byte first.
  song.resize(0x0123 + 1, 0);
  song[8] = 0x23;
  song[9] = 0x01;
  song[0x0123] = 0x7B;
  HeaderRead moved(song);
  SeekMusicBlock(moved.input);
  EXPECT_EQ(moved.input.CurrentPosition(), 0x0123);
  EXPECT_EQ(moved.input.ReadByte(), 0x7B);
}

}  // namespace
}  // namespace cmf2inc
