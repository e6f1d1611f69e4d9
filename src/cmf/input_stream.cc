#include "cmf/input_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace cmf2inc {

void InputStream::ReadBytes(uint8_t* destination, size_t count) {
  size_t copied = 0;
  while (!failed_ && copied < count) {
    if (read_index_ == window_length_ && !Refill()) break;
    const size_t n = std::min(count - copied, window_length_ - read_index_);
    std::memcpy(destination + copied, window_.data() + read_index_, n);
    read_index_ += n;
    copied += n;
  }
  if (failed_) std::memset(destination, 0, count);
}

uint16_t InputStream::ReadWord() {
  uint8_t bytes[2];
  ReadBytes(bytes, 2);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void InputStream::Skip(uint64_t count) {
  if (failed_ || count == 0) return;
  // Reading the last of the bytes fails exactly when reading all would.
  const int64_t position = CurrentPosition();
  const uint64_t room =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - position);
  if (count > room) {
    Fail();
    return;
  }
  SeekTo(position + static_cast<int64_t>(count) - 1);
  ReadByte();
}

void InputStream::SeekTo(int64_t position) {
  if (failed_) return;
  if (position < 0) {
    Fail();
    return;
  }
  if (position >= window_start_ &&
      position <= window_start_ + static_cast<int64_t>(window_length_)) {
    read_index_ = static_cast<size_t>(position - window_start_);
    return;
  }
  window_start_ = position;
  window_length_ = 0;
  read_index_ = 0;
}

void InputStream::Fail(Status why) {
  failed_ = true;
  read_status_ = std::move(why);
  // ReadByte serves the window without a check: nothing may be left in it.
  window_length_ = 0;
  read_index_ = 0;
}

bool InputStream::Refill() {
  window_start_ += static_cast<int64_t>(window_length_);
  window_length_ = 0;
  read_index_ = 0;
  const InputSource::ReadResult result =
      source_.ReadAt(window_start_, window_.data(), window_.size());
  if (result.count == 0) {
    Fail(result.status);
    return false;
  }
  window_length_ = result.count;
  return true;
}

}  // namespace cmf2inc
