#ifndef CMF2INC_COMMON_INSTRUMENT_H_
#define CMF2INC_COMMON_INSTRUMENT_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace cmf2inc {

// The eleven FM register bytes of one instrument, in the order of its CMF
// record: modulator and carrier 20h, 40h, 60h, 80h and E0h, then the voice's
// C0h (feedback and connection). The listing carries them unchanged.
inline constexpr size_t kInstrumentRegisterCount = 11;
using InstrumentRegisters = std::array<uint8_t, kInstrumentRegisterCount>;
// The record's carrier 40h byte: its key scale level and its output level.
inline constexpr size_t kCarrierLevelByte = 3;

// The instrument count is one byte of the header.
inline constexpr size_t kMostInstruments = 255;

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_INSTRUMENT_H_
