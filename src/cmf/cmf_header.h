#ifndef CMF2INC_CMF_CMF_HEADER_H_
#define CMF2INC_CMF_CMF_HEADER_H_

#include "cmf/input_stream.h"
#include "common/listing.h"

namespace cmf2inc {

// Where the CMF header keeps what the converter uses. Nothing else of the
// header is read or checked.
inline constexpr int64_t kInstrumentBlockOffsetField = 6;
inline constexpr int64_t kMusicBlockOffsetField = 8;
inline constexpr int64_t kInstrumentCountField = 36;  // low byte only
inline constexpr size_t kInstrumentRecordSize = 16;
inline constexpr size_t kInstrumentRegisterBytes = 11;

// Writes the instrument count and one DB line of eleven register bytes per
// instrument record.
void WriteInstrumentSection(InputStream& input, Listing& listing);

// Moves the input to the start of the event stream.
void SeekMusicBlock(InputStream& input);

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_CMF_HEADER_H_
