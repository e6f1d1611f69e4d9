#include "listing/listing_text.h"

#include <cassert>
#include <charconv>
#include <cstring>

namespace cmf2inc {

void ListingText::WriteDecimal(int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  assert(ec == std::errc());
  Write(std::string_view(digits, static_cast<size_t>(end - digits)));
}

char* ListingText::MakeRoom(size_t n) {
  assert(n <= buffer_.size());
  if (buffer_.size() - used_ < n) DrainWholePages();
  if (buffer_.size() - used_ < n) Drain();
  if (failed_) return nullptr;
  return buffer_.data() + used_;
}

Status ListingText::Flush() {
  Drain();
  return status_;
}

void ListingText::Drain() {
  Send(buffer_.data(), used_);
  used_ = 0;
}

void ListingText::DrainWholePages() {
  const size_t whole = used_ / kFilePage * kFilePage;
  if (whole == 0) return;
  Send(buffer_.data(), whole);
  used_ -= whole;
  std::memmove(buffer_.data(), buffer_.data() + whole, used_);
}

void ListingText::Send(const char* data, size_t n) {
  if (failed_ || n == 0) return;
  status_ = sink_.Write(data, n);
  failed_ = !status_.ok();
}

void ListingText::WriteAround(std::string_view text) {
  DrainWholePages();
  if (text.size() <= buffer_.size() - used_) {
    Write(text);
    return;
  }
  Drain();
  if (text.size() <= buffer_.size()) {
    Write(text);
  } else {
    Send(text.data(), text.size());
  }
}

}  // namespace cmf2inc
