#include "score/data_line_writer.h"

#include "common/hex_byte.h"

namespace cmf2inc {

void DataLineWriter::WriteDataByte(Listing& listing, uint8_t value) {
  if (state == kNewLine) {
    listing.Write("\r\n    DB ");
    state = 1;
  } else if (state != kPrefixWritten) {
    listing.Write(",");
  }
  ++state;
  listing.Write(HexItem(value));
}

}  // namespace cmf2inc
