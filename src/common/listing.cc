#include "common/listing.h"

#include <cerrno>
#include <charconv>

namespace cmf2inc {

void Listing::WriteDecimal(int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  Write(std::string_view(digits, static_cast<size_t>(end - digits)));
}

int Listing::Flush() {
  if (error_ == 0 && used_ > 0) {
    error_ = sink_.Write(buffer_.data(), used_);
  }
  used_ = 0;
  return error_;
}

void Listing::MakeRoom(size_t needed) {
  Flush();
  if (error_ == 0 && needed > buffer_.size()) error_ = ENOBUFS;
}

}  // namespace cmf2inc
