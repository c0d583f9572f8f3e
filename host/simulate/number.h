// Numbers in netlists and on the command line. They are written as every
// component of the family writes them: ‹1.5k› is 1500, ‹20m› is 0.02 (m and
// M are both milli; there is no mega), ‹-3,2e-4› is -0.00032. Leaving spaces
// aside, a number is
//
//   mantissa   digits with at most one decimal separator (. or ,) and at
//              most one sign (+ or -) anywhere among them;
//   then       nothing, or E or e and an exponent (digits with at most one
//              sign anywhere among them and a digit after it), or, after a
//              digit, one unit prefix K k (1e3), M m (1e-3), U u (1e-6),
//              N n (1e-9) or P p (1e-12).
//
// A mantissa without digits is zero. The value is the double nearest to the
// decimal number written, the prefix applied exactly (‹1.5m› is the double
// nearest to 1.5e-3, not 1.5 times the double of 0.001), of any length. The
// family's parser (support/parse.h) takes the same texts but computes their
// values in its own arithmetic, which is not correctly rounded, and within
// a narrower range; components read their texts through it, so that they
// read them as every member of the family does.
#pragma once

#include <string>
#include <string_view>

namespace rovesk::simulate {

enum class NumberFault {
    kNone,
    kNotANumber,  // not written as a number
    kOutOfRange,  // a number other than 0 whose nearest double is 0 or infinite
};

struct NumberReading {
    double value = 0.0;  // 0 unless fault is kNone
    NumberFault fault = NumberFault::kNone;
    // The number written is a whole number: ‹1.5k› and ‹2e3› are, ‹1.0001›
    // is not even where its double would be. False unless fault is kNone.
    bool whole = false;

    explicit operator bool() const noexcept { return fault == NumberFault::kNone; }
};

NumberReading ReadNumber(std::string_view token);

// What a message says after "expected <what>": how `token` fails to be one,
// for a reading with a fault, e.g. " as a number, got '12x'", with the hint
// of SuffixWordHint.
std::string NumberFaultText(const NumberReading& reading, std::string_view token);

// For a number followed by a word, which no number is: "; there is no mega
// prefix (M and m are milli): write 100e6 for 100 million" for ‹100meg›, or
// "; a number takes at most one unit prefix, and no unit" for ‹5ms›. ""
// for any other text.
std::string SuffixWordHint(std::string_view token);

}  // namespace rovesk::simulate
