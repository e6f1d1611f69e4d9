#include "cmf/cmf_header.h"

#include "common/hex_byte.h"

namespace cmf2inc {

void WriteInstrumentSection(InputStream& input, Listing& listing) {
  input.SeekTo(kInstrumentCountField);
  const uint8_t instrument_count = input.ReadByte();
  listing.EndLine();
  listing.Write("CMF_NInstruments = ");
  listing.WriteDecimal(instrument_count);
  listing.EndLine();

  input.SeekTo(kInstrumentBlockOffsetField);
  input.SeekTo(input.ReadWord());
  listing.EndLine();
  listing.Write("CMF_Instruments:");
  listing.EndLine();

  for (int i = 0; i < instrument_count; ++i) {
    uint8_t record[kInstrumentRecordSize];
    input.ReadBytes(record, sizeof record);
    listing.Write("    DB ");
    for (size_t b = 0; b < kInstrumentRegisterBytes; ++b) {
      if (b > 0) listing.Write(", ");
      listing.Write(HexItem(record[b]));
    }
    listing.EndLine();
  }
}

void SeekMusicBlock(InputStream& input) {
  input.SeekTo(kMusicBlockOffsetField);
  input.SeekTo(input.ReadWord());
}

}  // namespace cmf2inc
