#ifndef CMF2INC_LISTING_LISTING_TEXT_H_
#define CMF2INC_LISTING_LISTING_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "listing/listing_layout.h"

namespace cmf2inc {

// Where the listing's bytes go: a file descriptor in the program, a string in
// tests and the fuzzer.
class ListingSink {
 public:
  virtual ~ListingSink() = default;
  // Writes all n bytes; returns 0, or the errno of the failure.
  virtual int Write(const char* data, size_t n) = 0;
};

class StringSink : public ListingSink {
 public:
  int Write(const char* data, size_t n) override {
    text.append(data, n);
    return 0;
  }
  std::string text;
};

// The listing text, streamed through one fixed buffer to its sink. Lines end
// with CR LF, written only where the writers ask for them. After the first
// failed write nothing more goes out.
class ListingText {
 public:
  ListingText(std::span<char> buffer, ListingSink& sink)
      : buffer_(buffer), sink_(sink) {}

  void Write(std::string_view text) {
    if (buffer_.size() - used_ < text.size()) {
      WriteAround(text);
      return;
    }
    text.copy(buffer_.data() + used_, text.size());
    used_ += text.size();
  }
  void EndLine() { Write(kLineEnd); }
  void WriteDecimal(int64_t value);

  // Room for `n` more bytes after the buffered text, for a writer that fills
  // a line in place and then takes it with Advance; `n` is at most the
  // buffer's size. nullptr once a write has failed: the text would go
  // nowhere.
  char* Reserve(size_t n) {
    if (buffer_.size() - used_ < n || error_ != 0) return MakeRoom(n);
    return buffer_.data() + used_;
  }
  void Advance(size_t n) { used_ += n; }

  // Sends everything buffered to the sink; returns the sticky write error.
  int Flush();

  int error() const { return error_; }

 private:
  // Text that does not fit the room left: flushes, and sends text longer
  // than the whole buffer straight on.
  void WriteAround(std::string_view text);
  char* MakeRoom(size_t n);

  std::span<char> buffer_;
  ListingSink& sink_;
  size_t used_ = 0;
  int error_ = 0;
};

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_LISTING_TEXT_H_
