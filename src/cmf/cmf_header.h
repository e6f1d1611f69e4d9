#ifndef CMF2INC_CMF_CMF_HEADER_H_
#define CMF2INC_CMF_CMF_HEADER_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "cmf/input_stream.h"
#include "common/instrument.h"

namespace cmf2inc {

// Where the CMF header keeps what the converter uses. Nothing else of the
// header is read or checked.
inline constexpr int64_t kSignatureField = 0;  // kCmfSignature
inline constexpr std::string_view kCmfSignature = "CTMF";
inline constexpr int64_t kInstrumentBlockOffsetField = 6;
inline constexpr int64_t kMusicBlockOffsetField = 8;
inline constexpr int64_t kTicksPerSecondField = 12;
inline constexpr int64_t kInstrumentCountField = 36;  // low byte only
inline constexpr size_t kInstrumentRecordSize = 16;

// The header fields and instrument records of a CMF file, as read.
struct CmfHeader {
  std::array<uint8_t, 4> signature{};
  uint16_t ticks_per_second = 0;  // the song's clock
  uint16_t instrument_block_offset = 0;
  uint16_t music_block_offset = 0;
  uint8_t instrument_count = 0;
  // The first instrument_count entries hold the records' register bytes;
  // a record the file does not hold whole reads as zeros.
  std::array<InstrumentRegisters, kMostInstruments> instruments{};

  std::span<const InstrumentRegisters> instrument_records() const {
    return {instruments.data(), instrument_count};
  }
  bool HasCmfSignature() const {
    return std::string_view(reinterpret_cast<const char*>(signature.data()),
                            signature.size()) == kCmfSignature;
  }
};

// Reads the header and the instrument records, and leaves the input at the
// start of the event stream. A file that ends early reads as if zeros
// followed (the input is then failed).
void ReadCmfHeader(InputStream& input, CmfHeader& header);

}  // namespace cmf2inc

#endif  // CMF2INC_CMF_CMF_HEADER_H_
