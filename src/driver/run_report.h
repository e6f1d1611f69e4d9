#ifndef CMF2INC_DRIVER_RUN_REPORT_H_
#define CMF2INC_DRIVER_RUN_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "cmf/conversion_result.h"

namespace cmf2inc {

// "cmf2inc: FILE: reason" and a line end, the file name made printable.
std::string Message(std::string_view file, std::string_view reason);

// The four lines, CR LF ended, that report an event the score cannot code.
std::string UnhandledEventLines(const ConversionResult& result);

// Why a song does not fit the score code (kScoreFull or kTimeLimit).
std::string TooLongReason(const ConversionResult& result);

// The warnings of a completed run: what the listing could not carry, or
// carries only in part. A clean song has none.
std::vector<std::string> Warnings(const ConversionResult& result);

}  // namespace cmf2inc

#endif  // CMF2INC_DRIVER_RUN_REPORT_H_
