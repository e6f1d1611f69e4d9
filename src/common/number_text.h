#ifndef CMF2INC_COMMON_NUMBER_TEXT_H_
#define CMF2INC_COMMON_NUMBER_TEXT_H_

// Numbers as the messages and the report write them.

#include <cstdint>
#include <string>
#include <string_view>

namespace cmf2inc {

// "1 note", "3 notes".
std::string Plural(int64_t count, std::string_view one, std::string_view many);
// The same with the digits in groups of three: "12,345 notes".
std::string GroupedPlural(int64_t count, std::string_view one,
                          std::string_view many);
// 12345 as "12,345".
std::string Grouped(int64_t value);
// A byte as two uppercase hexadecimal digits: "0B".
std::string HexDigits(uint8_t byte);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_NUMBER_TEXT_H_
