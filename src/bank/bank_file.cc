#include "bank/bank_file.h"

#include <string>

namespace cmf2inc {

Status BankFile::ReadUpTo(int64_t offset, size_t count,
                          std::vector<uint8_t>& bytes) {
  bytes.assign(count, 0);
  size_t done = 0;
  while (done < count) {
    const InputSource::ReadResult read = source_.ReadAt(
        offset + static_cast<int64_t>(done), bytes.data() + done, count - done);
    if (!read.status.ok()) return read.status;
    if (read.count == 0) break;
    done += read.count;
  }
  bytes.resize(done);
  return Status();
}

Status BankFile::Read(int64_t offset, size_t count, std::string_view what,
                      std::vector<uint8_t>& bytes) {
  if (Status read = ReadUpTo(offset, count, bytes); !read.ok()) return read;
  if (bytes.size() < count) {
    return NotABank("the file ends inside " + std::string(what));
  }
  return Status();
}

Status BankFile::Size(int64_t& size) {
  std::vector<uint8_t> byte;
  const auto holds = [&](int64_t length, bool& holds_it) {
    holds_it = true;
    if (length == 0) return Status();
    Status read = ReadUpTo(length - 1, 1, byte);
    holds_it = !byte.empty();
    return read;
  };
  // The least length the file does not hold, by doubling, then halving.
  int64_t low = 0;  // held
  int64_t high = 1;
  for (bool held = true; held; high *= 2) {
    if (Status read = holds(high, held); !read.ok()) return read;
    if (held) low = high;
    if (!held) break;
  }
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    bool held = false;
    if (Status read = holds(middle, held); !read.ok()) return read;
    (held ? low : high) = middle;
  }
  size = low;
  return Status();
}

Status NotABank(std::string reason) {
  return Status::Failure(kExitNotConverted, "not a bank: " + reason);
}

uint16_t LittleEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
         uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint16_t BigEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool BeginsWith(const std::vector<uint8_t>& bytes, std::string_view text) {
  return bytes.size() >= text.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()),
                          text.size()) == text;
}

}  // namespace cmf2inc
