#include "listing/listing_text.h"

#include <cassert>
#include <charconv>

namespace cmf2inc {

void ListingText::WriteDecimal(int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  assert(ec == std::errc());
  Write(std::string_view(digits, static_cast<size_t>(end - digits)));
}

char* ListingText::MakeRoom(size_t n) {
  assert(n <= buffer_.size());
  if (buffer_.size() - used_ < n) Flush();
  if (error_ != 0) return nullptr;
  return buffer_.data() + used_;
}

int ListingText::Flush() {
  if (error_ == 0 && used_ > 0) {
    error_ = sink_.Write(buffer_.data(), used_);
  }
  used_ = 0;
  return error_;
}

void ListingText::WriteAround(std::string_view text) {
  Flush();
  if (text.size() <= buffer_.size()) {
    Write(text);
  } else if (error_ == 0) {
    error_ = sink_.Write(text.data(), text.size());
  }
}

}  // namespace cmf2inc
