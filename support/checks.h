// The family's value checks, limiters and classifications.
//
// Pure functions: no state, no reports, any thread may call them, and a
// result for every input. Comparisons follow IEEE 754: any <, > or == with a
// NaN operand is false, != is then true, and +0 equals -0.
//
// Where a value is truncated to an integer it goes through TruncateToInt32
// (support/truncation.h): toward zero, with NaN, the infinities and values
// whose truncation lies outside the signed 32-bit range giving -2147483648.
//
// Some functions take arguments that they never read. They stay in the
// parameter lists as unnamed placeholders so that the family's calls keep
// their argument order; pass anything, for instance 0.0.
#pragma once

#include <cstdint>

#include "support/truncation.h"

// A relative change counts in RelativeChangeExceeded when strictly greater.
inline constexpr double RelativeChangeLimit = 1.2;

// Parity of the truncation of value: true when it is odd for selector 1 or
// less, even for selector 2 or more (two's complement: -3 is odd; 0 and
// -2147483648 are even, so NaN and out-of-range values count as even).
// The first and third arguments are unread placeholders.
bool MatchesParity(double, double value, double, std::int32_t selector);

// True when value minus its truncation is 0: exactly the whole numbers from
// -2147483648 to 2147483647, -0 included. False for fractions, NaN, the
// infinities and whole numbers outside that range. The first argument is an
// unread placeholder.
inline bool IsWholeNumber(double, double value) {
    return value - static_cast<double>(TruncateToInt32(value)) == 0.0;
}

// True when, for a pair in the order 1, 2, 3 with a reference not equal to 0,
// |(value - reference) / reference| > RelativeChangeLimit. Otherwise false if
// any reference is not equal to 0 (NaN counts as not equal); when all three
// references are 0, true if any value is not equal to 0 (NaN included). A
// zero reference is never divided by.
bool RelativeChangeExceeded(double value1, double reference1, double value2, double reference2,
                            double value3, double reference3);

// replacement where value == marker, else value. A NaN marker never matches.
double ReplaceMarkedValue(double value, double marker, double replacement);

// value less whole periods, optionally centred:
//   1. if value > period: value -= n * period, n = truncation of value / period;
//   2. then if value < -period: the same;
//   3. then if centred and value > period * 0.5: value -= period;
//   4. then if centred and value < period * -0.5: value += period.
// With a positive period the result lies in [-period, period], or with
// centring in [-period/2, period/2]. When value / period truncates outside the
// signed 32-bit range (infinite quotients included), steps 1 and 2 leave the
// value unchanged: no whole periods are removed. Hence NaN and infinite
// values, and every value with a zero period, come back unchanged.
double WrapToPeriod(double value, double period, bool centred);

// lower if value < lower, else upper if value > upper, else value. The lower
// bound is tested first: with lower above upper, values below lower give
// lower and all others upper. A NaN value comes back; a NaN bound has no effect.
// Defined here so that the curves and the family's hot loops inline it.
inline double LimitToRange(double value, double lower, double upper) {
    if (value < lower) {
        return lower;
    }
    if (value > upper) {
        return upper;
    }
    return value;
}

// Three-way classification; the first argument is an unread placeholder.
// kindCode 0 or less, the range test, with f = LimitToRange(value, lower, upper):
//   f != reference: 1 when value lies inside [lower, upper] (f == value), else 0;
//   f == reference: 0 if f nudged up stays inside the range, or else f nudged
//   down does; otherwise -1. The nudges are f + 1e-16 and f - 1e-16, or, where
//   that leaves f unchanged, f * 1.000000000000001 and f * 0.999999999999999.
//   A NaN value gives 0.
// kindCode 1 or more, the code rules, first that applies:
//   kindCode a multiple of 10: 1; reference == 0: -1; kindCode 21 to 40: 0;
//   otherwise 1 when value is a whole number in the signed 32-bit range
//   [-2147483648, 2147483647] (by the rule of IsWholeNumber), else 0.
//   lower and upper are not read by the code rules.
std::int32_t ClassifyRangeValue(double, double value, double lower, double upper, double reference,
                                std::int32_t kindCode);

// 1 when value > deadBand, -1 when value < -deadBand, else 0 (the band is
// closed; NaN in either argument gives 0). A negative deadBand leaves no zero band.
std::int32_t SignWithDeadBand(double value, double deadBand);
