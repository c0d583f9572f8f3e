/*
 * Pins how small numeric checks and corrections behave where they are easy to misjudge: NaN,
 * signed zeros, infinities, values just beyond a signed 32-bit integer and ranges without width.
 * Most tests run a table of arguments through one comparison, with a trace that names the failing
 * row. Results that are doubles are compared by bits through ExpectSameDouble, while bool and
 * integer results need just equality. The tests share constants and helpers but no state, so their
 * order is free.
 */
#include "support/checks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The unread leading and middle arguments get values that would change the
// outcome if they were read in place of value.
constexpr double kUnread = 2.5;

// Bit for bit, so that -0 differs from +0; any NaN matches NaN.
void ExpectSameDouble(double expected, double actual) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
    } else {
        // A failure prints the two bit patterns as integers, so the message adds the numbers
        // themselves.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
            << expected << " expected, got " << actual;
    }
}

TEST(MatchesParity, ParityOfTheTruncation) {
    // Selector 1 asks for odd and 2 for even; 0 and 5 match nothing. The fraction is cut towards
    // zero first: 3.9 becomes 3, odd, and -0.5 becomes 0, even.
    const struct {
        double value;
        std::int32_t selector;
        bool expected;
    } cases[] = {
        {3.9, 1, true},
        {-3.2, 1, true},
        {4.0, 2, true},
        {4.0, 0, false},
        {3.0, 5, false},
        {-0.5, 2, true},
        {2147483647.0, 1, true},
        {-2147483648.9, 2, true},  // truncates to -2147483648 within the range
        // NaN, infinities and out-of-range values truncate to -2147483648: even.
        {kNaN, 2, true},
        {kNaN, 1, false},
        {3e9, 2, true},
        {-3e9, 1, false},
        {kInf, 2, true},
        {2147483648.0, 2, true},
        {-2147483648.0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << ", selector " << c.selector);
        // The unread 2.5 would truncate to 2: taken in place of 3.9, it would give false for
        // selector 1.
        EXPECT_EQ(c.expected, MatchesParity(kUnread, c.value, kUnread, c.selector));
    }
}

TEST(IsWholeNumber, WholeNumbersOfTheSigned32BitRange) {
    // The range is closed: -2147483648 passes and -2147483649 does not, and neither does
    // -2147483648.5, although its truncation would fit.
    const struct {
        double value;
        bool expected;
    } cases[] = {
        {0.0, true},
        {-0.0, true},
        {2147483647.0, true},
        {-2147483648.0, true},
        {-17.0, true},
        {2147483648.0, false},
        {-2147483649.0, false},
        {2.5, false},
        {-2147483648.5, false},
        {1e-300, false},
        {1e300, false},
        {kNaN, false},
        {kInf, false},
        {-kInf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.expected, IsWholeNumber(kUnread, c.value));
    }
}

TEST(RelativeChangeExceeded, PairsAndZeroReferences) {
    // A pair counts when |(v - r) / r| is above 1.2, and one such pair is enough. A NaN value
    // against reference 1 compares false and does not count; but when the three references are
    // zero, the question is whether a value differs from zero, which NaN does.
    const struct {
        double v1, r1, v2, r2, v3, r3;
        bool expected;
    } cases[] = {
        {-0.5, 1, 1, 1, 1, 1, true},  // change 1.5
        {2, 1, 1, 1, 1, 1, false},    // change 1.0
        {22, 10, 1, 1, 1, 1, false},  // exactly 1.2 does not count
        {1, 1, 1, 1, 10, 1, true},    // the third pair counts too
        {1, 1, -5, -1, 1, 1, true},   // a negative reference: |(-5 + 1) / -1| = 4
        {0, 0, 0, 0, 0, 0, false},     {0, 0, 0, 0, -0.0, 0, false},
        {0, 0, 1e-300, 0, 0, 0, true},  // all references zero, a value not
        {5, 0, 1, 1, 1, 1, false},      // a zero reference counts only when all are
        {kNaN, 0, 0, 0, 0, 0, true},   {0, kNaN, 0, 0, 0, 0, false},  // a NaN reference is not zero
        {kNaN, 1, 1, 1, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v1 << "/" << c.r1 << ", " << c.v2 << "/" << c.r2
                                          << ", " << c.v3 << "/" << c.r3);
        EXPECT_EQ(c.expected, RelativeChangeExceeded(c.v1, c.r1, c.v2, c.r2, c.v3, c.r3));
    }
}

TEST(ReplaceMarkedValue, EqualityByIeeeRules) {
    // -0 equals 0 and is replaced; NaN equals nothing, itself included, so a NaN marker leaves the
    // value as it is.
    ExpectSameDouble(7.0, ReplaceMarkedValue(-0.0, 0.0, 7.0));
    ExpectSameDouble(7.0, ReplaceMarkedValue(2.0, 2.0, 7.0));
    ExpectSameDouble(1.0, ReplaceMarkedValue(1.0, 2.0, 7.0));
    ExpectSameDouble(kNaN, ReplaceMarkedValue(kNaN, kNaN, 7.0));
    ExpectSameDouble(1.0, ReplaceMarkedValue(1.0, kNaN, 7.0));
}

TEST(WrapToPeriod, WholePeriodsAndCentring) {
    // Whole periods are cut towards zero: 7 - 3 * 2 = 1, and -7 gives -1, while a value equal to
    // the period stays. Centring then shifts a rest beyond half a period by one period: 7 with
    // period 4 leaves 3, then -1; exactly half stays. A period of 0 changes nothing.
    const struct {
        double value, period;
        bool centred;
        double expected;
    } cases[] = {
        {7, 2, false, 1},
        {-7, 2, false, -1},
        {10, 3, false, 1},
        {-10, 3, false, -1},
        {2, 2, false, 2},
        {2, 2, true, 0},
        {-2, 2, true, 0},
        {1, 2, true, 1},
        {1.5, 2, true, -0.5},
        {-1.5, 2, true, 0.5},
        {7, 4, true, -1},
        {-7, 4, true, 1},
        {5, 0, false, 5},
        {5, 0, true, 5},
        {-5, 0, true, -5},
        {kNaN, 2, true, kNaN},
        {kInf, 2, false, kInf},
        {kInf, 2, true, kInf},
        {-kInf, 2, true, -kInf},
        // The count of whole periods must fit a signed 32-bit integer ...
        {2147483647.5, 1, false, 0.5},
        {-2147483648.5, 1, false, -0.5},
        // ... else no whole periods are removed.
        {-2147483649.5, 1, false, -2147483649.5},
        {1e10, 1, false, 1e10},
        {-1e300, 1e-10, false, -1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.value << ", period " << c.period << (c.centred ? ", centred" : ""));
        ExpectSameDouble(c.expected, WrapToPeriod(c.value, c.period, c.centred));
    }
}

TEST(LimitToRange, LowerBoundFirst) {
    // A value below lower returns lower and is not held against upper afterwards: 0 with bounds 3
    // and 1 gives 3, while 4 passes the lower bound and gives 1. Comparisons with NaN are false,
    // so a NaN bound limits nothing.
    const struct {
        double value, lower, upper, expected;
    } cases[] = {
        {5, 1, 3, 3},    {0, 1, 3, 1},    {2, 1, 3, 2},       {1, 1, 3, 1},
        {0, 3, 1, 3},    {2, 3, 1, 3},    {4, 3, 1, 1},       {kNaN, 1, 3, kNaN},
        {5, kNaN, 3, 3}, {0, 1, kNaN, 1}, {2, kNaN, kNaN, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.value << " in [" << c.lower << ", " << c.upper << "]");
        ExpectSameDouble(c.expected, LimitToRange(c.value, c.lower, c.upper));
    }
}

struct ClassifyCase {
    double value, lower, upper, reference;
    std::int32_t kindCode;
    std::int32_t expected;
};

void ExpectClassified(const ClassifyCase& c) {
    SCOPED_TRACE(::testing::Message() << c.value << " in [" << c.lower << ", " << c.upper
                                      << "], reference " << c.reference << ", code " << c.kindCode);
    EXPECT_EQ(c.expected,
              ClassifyRangeValue(kUnread, c.value, c.lower, c.upper, c.reference, c.kindCode));
}

TEST(ClassifyRangeValue, RangeTest) {
    // The nudge decides the narrow ranges: with reference 0, a range up to 1e-17 has no room for
    // 1e-16 and gives -1, while one up to 1e-15 has room and gives 0. In the range 3 to 3,
    // reference 3 gives -1 even for value 4, and reference 7 gives 1 for value 3.
    const ClassifyCase cases[] = {
        {5, 0, 10, 7, 0, 1},    {12, 0, 10, 7, 0, 0},
        {5, 0, 10, 5, 0, 0},    {12, 0, 10, 10, 0, 0},  // 10 nudged down by the factor stays inside
        {0, 0, 10, 0, 0, 0},                            // 0 nudged up by 1e-16 stays inside
        {3, 3, 3, 3, 0, -1},    {4, 3, 3, 3, 0, -1},
        {3, 3, 3, 7, 0, 1},     {0, 0, 1e-17, 0, 0, -1},
        {0, 0, 1e-15, 0, 0, 0}, {-5, -5, -5, -5, 0, -1},
        {-5, -6, -5, -5, 0, 0}, {-5, -5, -4, -5, 0, 0},
        {kNaN, 0, 10, 7, 0, 0}, {kNaN, 0, 10, kNaN, 0, 0},
        {5, 0, 10, 7, -3, 1},   {3, 3, 3, 3, std::numeric_limits<std::int32_t>::min(), -1},
    };
    for (const ClassifyCase& c : cases) {
        ExpectClassified(c);
    }
}

TEST(ClassifyRangeValue, CodeRules) {
    // The order of the rules matters: multiples of 10 give 1 before the reference counts; then a
    // reference of 0 gives -1, with code 25 as with code 1; then 21, 25 and 39 give 0, though 5 is
    // a whole number. A NaN reference is not zero, so code 9 goes on to the whole-number rule.
    const ClassifyCase cases[] = {
        {kNaN, 0, 0, 0, 20, 1},  // multiples of 10 first, also with reference 0
        {5, 0, 0, 0, 10, 1},
        {5, 0, 0, 0, 30, 1},
        {5, 0, 0, 1, 40, 1},
        {5, 0, 0, 0, 25, -1},
        {5, 0, 0, 0, 1, -1},
        {5, 0, 0, 1, 25, 0},
        {5, 0, 0, 1, 21, 0},
        {5, 0, 0, 1, 39, 0},
        // Every other code: whole numbers of the signed 32-bit range give 1;
        // lower and upper are not read.
        {5, 0, 1, 1, 1, 1},
        {5, 0, 1, kNaN, 9, 1},
        {-0.0, 0, 1, 1, 11, 1},
        {2147483647.0, 0, 1, 1, 19, 1},
        {-2147483648.0, 0, 1, 1, 41, 1},
        {2147483648.0, 0, 1, 1, 41, 0},
        {-2147483649.0, 0, 1, 1, 41, 0},
        {2.5, 0, 1, 1, 41, 0},
        {kNaN, 0, 1, 1, 41, 0},
        {kInf, 0, 1, 1, 41, 0},
        {5, 0, 1, 1, std::numeric_limits<std::int32_t>::max(), 1},
    };
    for (const ClassifyCase& c : cases) {
        ExpectClassified(c);
    }
}

TEST(SignWithDeadBand, ClosedBand) {
    // The test for above the band comes before the one for below it, which shows with a band of
    // -1: 0 is above -1 and also below 1, and gives 1. NaN on either side fails both comparisons
    // and gives 0.
    const struct {
        double value, deadBand;
        std::int32_t expected;
    } cases[] = {
        {0.5, 1, 0},  {1, 1, 0},       {-1, 1, 0},     {1.0000001, 1, 1}, {-2, 1, -1},
        {0, 0, 0},    {-0.0, 0, 0},    {0, -1, 1},     {-1, -1, -1},      {kNaN, 1, 0},
        {5, kNaN, 0}, {kInf, kInf, 0}, {-kInf, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << ", band " << c.deadBand);
        EXPECT_EQ(c.expected, SignWithDeadBand(c.value, c.deadBand));
    }
}

}  // namespace
