#include "host/simulate/number.h"

#include "host/simulate/text.h"
#include "support/parse.h"

namespace rovesk::simulate {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool Parses(std::string_view text) {
    const std::string copy(text);  // the parser reads a zero-terminated text
    return ParseNumber(copy.c_str()) != 0;
}

// An exponent as the parser takes it: digits and at most one sign, with a
// digit after the sign (tokens hold no spaces).
bool IsExponent(std::string_view text) {
    bool digit = false;
    bool sign = false;
    for (const char c : text) {
        if (IsDigit(c)) {
            digit = true;
        } else if ((c == '+' || c == '-') && !sign) {
            sign = true;
            digit = false;
        } else {
            return false;
        }
    }
    return digit;
}

// Whether a text that the parser refused is a number whose exponent puts it
// beyond the parser's range: a mantissa that reads, then E or e (the first
// suffix letter after a digit) and an exponent. The mantissa alone is never
// out of range, since the text is at most kMaxNumberLength characters.
bool IsOutOfRange(std::string_view text) {
    constexpr std::string_view kSuffixLetters = "EPNUMKepnumk";
    bool digitSeen = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (digitSeen && kSuffixLetters.find(c) != std::string_view::npos) {
            return (c == 'E' || c == 'e') && Parses(text.substr(0, i)) &&
                   IsExponent(text.substr(i + 1));
        }
        digitSeen = digitSeen || IsDigit(c);
    }
    return false;
}

}  // namespace

NumberReading ReadNumber(std::string_view token) {
    if (token.find('\0') != std::string_view::npos) {
        return {0.0, NumberFault::kNulByte};
    }
    if (token.size() > kMaxNumberLength) {
        return {0.0, NumberFault::kTooLong};
    }
    if (Parses(token)) {
        return {parseResult.doubleValue, NumberFault::kNone};
    }
    return {0.0, IsOutOfRange(token) ? NumberFault::kOutOfRange : NumberFault::kNotANumber};
}

std::string NumberFaultText(const NumberReading& reading, std::string_view token) {
    switch (reading.fault) {
        case NumberFault::kNone:
            break;
        case NumberFault::kNotANumber:
            return " as a number, got " + Quoted(token);
        case NumberFault::kNulByte:
            return " as a number, got a NUL byte in it";
        case NumberFault::kTooLong:
            return " as a number of at most " + std::to_string(kMaxNumberLength) +
                   " characters, got one of " + std::to_string(token.size());
        case NumberFault::kOutOfRange:
            return ", got " + Quoted(token) +
                   ": out of range, numbers reach from 1e-309 to just below 1e308 in magnitude";
    }
    return {};
}

}  // namespace rovesk::simulate
