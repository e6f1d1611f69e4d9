#ifndef CMF2INC_LISTING_LISTING_TEXT_H_
#define CMF2INC_LISTING_LISTING_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/byte_sink.h"
#include "common/status.h"
#include "listing/listing_layout.h"

namespace cmf2inc {

// The listing text, streamed through one fixed buffer to its sink. Lines end
// with CR LF, written only where the writers ask for them. After the first
// failed write nothing more goes out.
class ListingText {
 public:
  ListingText(std::span<char> buffer, ByteSink& sink)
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
    if (buffer_.size() - used_ < n || failed_) return MakeRoom(n);
    return buffer_.data() + used_;
  }
  void Advance(size_t n) { used_ += n; }

  // Sends everything buffered to the sink; returns how the first failed
  // write failed, which stays.
  Status Flush();

 private:
  // Text that does not fit the room left: flushes, and sends text longer
  // than the whole buffer straight on.
  void WriteAround(std::string_view text);
  char* MakeRoom(size_t n);
  // Sends the buffered text on: Drain all of it, DrainWholePages only its
  // first whole pages, keeping the rest at the front of the buffer, so that
  // each write of a long listing begins and ends on a page of the file. The
  // kernel then takes the pages whole, which costs about half of writing
  // them in pieces. Send sends any text, until a write fails.
  static constexpr size_t kFilePage = 4096;
  void Drain();
  void DrainWholePages();
  void Send(const char* data, size_t n);

  std::span<char> buffer_;
  ByteSink& sink_;
  size_t used_ = 0;
  bool failed_ = false;
  Status status_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_LISTING_LISTING_TEXT_H_
