#include "common/input_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace cmf2inc {
namespace {

TEST(MemorySourceTest, ReadsWhatLiesAtTheOffsetAndNothingOutsideTheBytes) {
  const std::array<uint8_t, 5> bytes = {1, 2, 3, 4, 5};
  MemorySource source(bytes);
  struct Case {
    int64_t offset;
    size_t asked;
    size_t count;
  };
  const Case cases[] = {{0, 5, 5}, {1, 2, 2},  {3, 10, 2},       {4, 1, 1},
                        {5, 1, 0}, {-1, 1, 0}, {INT64_MAX, 1, 0}};
  for (const Case& c : cases) {
    std::array<uint8_t, 10> read{};
    const InputSource::ReadResult result =
        source.ReadAt(c.offset, read.data(), c.asked);
    EXPECT_TRUE(result.status.ok());
    ASSERT_EQ(result.count, c.count) << "at " << c.offset;
    for (size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(read[i], bytes[c.offset + i]) << "at " << c.offset + i;
    }
  }
}

}  // namespace
}  // namespace cmf2inc
