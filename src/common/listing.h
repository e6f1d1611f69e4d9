#ifndef CMF2INC_COMMON_LISTING_H_
#define CMF2INC_COMMON_LISTING_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// The listing text, streamed through one fixed buffer. Lines end with CR LF,
// written only where the writers ask for them. Text reaches the sink only
// when the buffer is full or on Flush.
class Listing {
 public:
  Listing(std::span<char> buffer, ListingSink& sink)
      : buffer_(buffer), sink_(sink) {}

  void Write(std::string_view text) {
    if (buffer_.size() - used_ < text.size()) MakeRoom(text.size());
    if (error_ != 0) return;
    text.copy(buffer_.data() + used_, text.size());
    used_ += text.size();
  }
  void EndLine() { Write("\r\n"); }
  // Room for `n` more bytes after the buffered text, for a writer that fills
  // a line in place and then takes it with Advance. nullptr once a write has
  // failed: the text would go nowhere.
  char* Reserve(size_t n) {
    if (buffer_.size() - used_ < n) MakeRoom(n);
    if (error_ != 0) return nullptr;
    return buffer_.data() + used_;
  }
  void Advance(size_t n) { used_ += n; }
  void WriteDecimal(int64_t value);

  // Sends everything buffered to the sink; returns the sticky write error.
  int Flush();
  // Drops the buffered text unwritten (a run that did not complete).
  void Discard() { used_ = 0; }

  int error() const { return error_; }

 private:
  void MakeRoom(size_t needed);

  std::span<char> buffer_;
  ListingSink& sink_;
  size_t used_ = 0;
  int error_ = 0;
};

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_LISTING_H_
