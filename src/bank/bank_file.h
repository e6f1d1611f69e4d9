#ifndef CMF2INC_BANK_BANK_FILE_H_
#define CMF2INC_BANK_BANK_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/input_source.h"
#include "common/status.h"

namespace cmf2inc {

// A bank's file, read piece by piece at the offsets its format gives, so a
// large file (a WAD) is never read whole and no offset or count of the
// file can make a reader go past its end.
class BankFile {
 public:
  explicit BankFile(InputSource& source) : source_(source) {}

  // Reads `count` bytes at `offset` into `bytes`. Fails with
  // kExitNotConverted, "not a bank: the file ends inside WHAT", when the
  // file ends first, and with the source's status when it cannot be read.
  Status Read(int64_t offset, size_t count, std::string_view what,
              std::vector<uint8_t>& bytes);
  // As many of the `count` bytes at `offset` as the file holds.
  Status ReadUpTo(int64_t offset, size_t count, std::vector<uint8_t>& bytes);
  // The file's length, found by reading single bytes (a source tells no
  // size).
  Status Size(int64_t& size);

 private:
  InputSource& source_;
};

// A refusal of the file as a bank: kExitNotConverted, "not a bank: REASON".
Status NotABank(std::string reason);

uint16_t LittleEndian16(const uint8_t* bytes);
uint32_t LittleEndian32(const uint8_t* bytes);
uint16_t BigEndian16(const uint8_t* bytes);
bool BeginsWith(const std::vector<uint8_t>& bytes, std::string_view text);

}  // namespace cmf2inc

#endif  // CMF2INC_BANK_BANK_FILE_H_
