#include "report/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmf2inc {
namespace {

TEST(Base64Test, EncodesTheStandardVectorsAndEveryByte) {
  // RFC 4648, section 10.
  for (const auto& [text, encoded] :
       {std::pair{"", ""}, std::pair{"f", "Zg=="}, std::pair{"fo", "Zm8="},
        std::pair{"foo", "Zm9v"}, std::pair{"foob", "Zm9vYg=="},
        std::pair{"fooba", "Zm9vYmE="}, std::pair{"foobar", "Zm9vYmFy"}}) {
    const std::string bytes = text;
    EXPECT_EQ(
        Base64({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}),
        encoded);
  }
  // The top digits: 0xFB 0xEF 0xBE is 62, 62, 62, 62; 0xFF 0xFF is "//8=".
  EXPECT_EQ(Base64(std::vector<uint8_t>{0xFB, 0xEF, 0xBE, 0xFF, 0xFF}),
            "++++//8=");
}

// A sink that keeps what it is given and fails its write number
// `failing` (0: none).
class PieceSink : public ByteSink {
 public:
  explicit PieceSink(int failing = 0) : failing_(failing) {}
  Status Write(const char* data, size_t n) override {
    if (++writes == failing_) return Status::Failure(kExitInputOutput, "full");
    text.append(data, n);
    return Status();
  }
  std::string text;
  int writes = 0;

 private:
  int failing_;
};

TEST(Base64Test, WrittenInPiecesItIsTheSameText) {
  // Around the pieces' size of 49,152 bytes, and its multiples.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{49151}, size_t{49152},
                            size_t{49153}, size_t{98304}, size_t{100001}}) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    PieceSink sink;
    ASSERT_TRUE(WriteBase64(bytes, sink).ok());
    EXPECT_EQ(sink.text, Base64(bytes)) << size;
    EXPECT_EQ(sink.writes, static_cast<int>((size + 49151) / 49152)) << size;
  }
}

TEST(Base64Test, AFailedWriteEndsTheWriting) {
  const std::vector<uint8_t> bytes(200000, 0x5A);
  PieceSink sink(2);
  const Status written = WriteBase64(bytes, sink);
  EXPECT_EQ(written.exit_status(), kExitInputOutput);
  EXPECT_EQ(written.reason(), "full");
  EXPECT_EQ(sink.writes, 2);
  EXPECT_EQ(sink.text.size(), 65536u);
}

}  // namespace
}  // namespace cmf2inc
