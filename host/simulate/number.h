// Numbers in netlists and on the command line, read as every component of the
// family reads them: ‹1.5k› is 1500, ‹20m› is 0.02 (m and M are both milli;
// there is no mega), ‹-3,2e-4› is -0.00032, and a bare number is taken as it
// is.
//
// The family's parser stops at a NUL byte and examines at most 127
// characters, so a host would read ‹1\0xyz› as 1 and 130 zeros then 5 as 0.
// ReadNumber refuses such texts instead, and tells a text that is no number
// from one whose exponent lies beyond the parser's range.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rovesk::simulate {

// The most characters a number may have: what the parser examines.
inline constexpr std::size_t kMaxNumberLength = 127;

enum class NumberFault {
    kNone,
    kNotANumber,  // no number by the family's rules
    kNulByte,     // holds a NUL byte, where the parser would stop
    kTooLong,     // more than kMaxNumberLength characters
    kOutOfRange,  // a number whose decimal exponent lies beyond -309 to 307
};

struct NumberReading {
    double value = 0.0;  // 0 unless fault is kNone
    NumberFault fault = NumberFault::kNone;

    explicit operator bool() const noexcept { return fault == NumberFault::kNone; }
};

NumberReading ReadNumber(std::string_view token);

// What a message says after "expected <what>": how `token` fails to be one,
// for a reading with a fault, e.g. " as a number, got '12x'".
std::string NumberFaultText(const NumberReading& reading, std::string_view token);

}  // namespace rovesk::simulate
