#ifndef CMF2INC_CMF_INPUT_STREAM_H_
#define CMF2INC_CMF_INPUT_STREAM_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/input_source.h"
#include "common/status.h"

namespace cmf2inc {

// The buffered, read-only byte stream over the CMF file. Failure is quiet and
// sticky: the first read past the end of the file or any read error puts the
// stream into its failed state, in which every read yields zeros.
class InputStream {
 public:
  static constexpr size_t kWindowSize = 16384;

  InputStream(InputSource& source, std::span<uint8_t, kWindowSize> window)
      : source_(source), window_(window) {}

  // Fills count bytes of destination; all of them are zero if the file ends
  // or fails before the last one.
  void ReadBytes(uint8_t* destination, size_t count);
  uint8_t ReadByte() {
    if (read_index_ < window_length_) {
      ++read_index_;
      return window_[read_index_ - 1];
    }
    uint8_t byte;
    ReadBytes(&byte, 1);
    return byte;
  }
  // The unread bytes of the window (none once the stream has failed): a
  // reader may read ahead in them and then take the bytes it used with
  // Consume, without a check per byte.
  std::span<const uint8_t> Buffered() const {
    assert(read_index_ <= window_length_ && window_length_ <= kWindowSize);
    return {window_.data() + read_index_, window_length_ - read_index_};
  }
  void Consume(size_t count) {
    assert(count <= window_length_ - read_index_);
    read_index_ += count;
  }
  // A little-endian 16-bit word.
  uint16_t ReadWord();
  // Passes over count bytes, failing exactly as reading them would.
  void Skip(uint64_t count);

  void SeekTo(int64_t position);
  // The offset of the next unread byte, or -1 once the stream has failed.
  int64_t CurrentPosition() const {
    if (failed_) return -1;
    return window_start_ + static_cast<int64_t>(read_index_);
  }

  bool failed() const { return failed_; }
  // Why a read failed; ok while good or after a mere end of file.
  const Status& read_status() const { return read_status_; }

 private:
  void Fail(Status why = Status());
  bool Refill();

  InputSource& source_;
  std::span<uint8_t, kWindowSize> window_;
  int64_t window_start_ = 0;  // file offset of window_[0]
  size_t window_length_ = 0;
  size_t read_index_ = 0;
  bool failed_ = false;
  Status read_status_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_INPUT_STREAM_H_
