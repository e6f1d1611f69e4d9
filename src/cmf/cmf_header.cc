#include "cmf/cmf_header.h"

#include <algorithm>

namespace cmf2inc {

// The signature and the clock come first: a file too short to hold them
// fails the input as a file too short for the instrument count would.
void ReadCmfHeader(InputStream& input, CmfHeader& header) {
  input.SeekTo(kSignatureField);
  input.ReadBytes(header.signature.data(), header.signature.size());
  input.SeekTo(kTicksPerSecondField);
  header.ticks_per_second = input.ReadWord();

  input.SeekTo(kInstrumentCountField);
  header.instrument_count = input.ReadByte();

  input.SeekTo(kInstrumentBlockOffsetField);
  header.instrument_block_offset = input.ReadWord();
  input.SeekTo(header.instrument_block_offset);
  for (int i = 0; i < header.instrument_count; ++i) {
    uint8_t record[kInstrumentRecordSize];
    input.ReadBytes(record, sizeof record);
    std::copy_n(record, kInstrumentRegisterCount,
                header.instruments[i].begin());
  }

  input.SeekTo(kMusicBlockOffsetField);
  header.music_block_offset = input.ReadWord();
  input.SeekTo(header.music_block_offset);
}

}  // namespace cmf2inc
