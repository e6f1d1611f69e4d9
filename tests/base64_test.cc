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
    EXPECT_EQ(Base64({reinterpret_cast<const uint8_t*>(bytes.data()),
                      bytes.size()}),
              encoded);
  }
  // The top digits: 0xFB 0xEF 0xBE is 62, 62, 62, 62; 0xFF 0xFF is "//8=".
  EXPECT_EQ(Base64(std::vector<uint8_t>{0xFB, 0xEF, 0xBE, 0xFF, 0xFF}),
            "++++//8=");
}

}  // namespace
}  // namespace cmf2inc
