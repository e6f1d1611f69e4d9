#ifndef CMF2INC_SCORE_DATA_LINE_WRITER_H_
#define CMF2INC_SCORE_DATA_LINE_WRITER_H_

#include <cstdint>

#include "common/listing.h"

namespace cmf2inc {

// Appends bytes to the DB lines of the score blocks. The block writer steers
// the line breaks by setting `state` itself.
struct DataLineWriter {
  // The next byte opens a new line ("0", so it is 48).
  static constexpr uint8_t kNewLine = 48;
  // The caller has written the line's prefix; the next byte takes no comma.
  static constexpr uint8_t kPrefixWritten = 0;

  void WriteDataByte(Listing& listing, uint8_t value);

  // Otherwise the count of bytes on the line, plus one when this writer
  // opened the line.
  uint8_t state = kNewLine;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SCORE_DATA_LINE_WRITER_H_
