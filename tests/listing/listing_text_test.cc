#include "listing/listing_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmf2inc {
namespace {

// Keeps each write apart.
class WritesSink : public ByteSink {
 public:
  Status Write(const char* data, size_t n) override {
    writes.emplace_back(data, n);
    return Status();
  }
  std::string Text() const {
    std::string text;
    for (const std::string& write : writes) text += write;
    return text;
  }
  std::vector<std::string> writes;
};

// The text goes out whole and in order, filled in place or copied in, in
// pieces of any size. Where the pieces leave room for it, each write but
// the last ends on a page of the file.
TEST(ListingTextTest, WritesEndOnPagesAndLoseNothing) {
  struct Case {
    const char* what;
    size_t buffer_size;
    size_t piece;  // bytes a write of the writer takes
    bool in_place;
    bool whole_pages;
  };
  const Case cases[] = {
      {"rows in place", 3 * 4096, 151, true, true},
      {"rows copied in", 3 * 4096, 151, false, true},
      {"pieces longer than a page", 3 * 4096, 5000, false, true},
      {"pieces near the buffer's size", 3 * 4096, 3 * 4096 - 10, true, false},
      {"pieces longer than the buffer", 3 * 4096, 4 * 4096 + 7, false, false},
      {"a buffer smaller than a page", 1000, 151, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buffer(c.buffer_size);
    WritesSink sink;
    ListingText listing(buffer, sink);
    std::string expected;
    for (int i = 0; expected.size() < 10 * c.buffer_size; ++i) {
      const std::string piece(c.piece, static_cast<char>('a' + i % 26));
      expected += piece;
      if (c.in_place) {
        char* room = listing.Reserve(piece.size());
        ASSERT_NE(room, nullptr);
        piece.copy(room, piece.size());
        listing.Advance(piece.size());
      } else {
        listing.Write(piece);
      }
    }
    ASSERT_TRUE(listing.Flush().ok());
    EXPECT_EQ(sink.Text(), expected);
    ASSERT_GT(sink.writes.size(), 1u);
    if (!c.whole_pages) continue;
    for (size_t i = 0; i + 1 < sink.writes.size(); ++i) {
      EXPECT_EQ(sink.writes[i].size() % 4096, 0u) << "write " << i;
    }
  }
}

}  // namespace
}  // namespace cmf2inc
