// The exact mathematical functions on every platform: C's special values and
// results that lie extremely close to a midpoint between two doubles, where
// only a correctly rounded function gives the expected bits (the values were
// taken from MPFR; the Linux build checks millions more against MPFR itself).
#include "support/exact_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
// The smallest positive double. A result below half of it rounds to zero, and one of exactly half,
// 2^-1075, is a tie that goes to the even neighbour, also zero.
constexpr double kTiny = 0x1p-1074;

// The initializer of a table makes every call before the loop checks the first row. The label is
// only text for the failure message, so it must be kept in step with the call beside it by hand.
struct Case {
    const char* call;
    double actual;
    double expected;
};

// Bit for bit, so that -0 differs from +0; any NaN matches NaN.
void ExpectExactly(const Case& c) {
    // The checks below fail at the same source line for every row, so the trace is what tells
    // which call was wrong.
    SCOPED_TRACE(c.call);
    // The expected value picks the branch. NaNs may differ in sign and payload, so they must not
    // reach the bit comparison; a NaN where a number is expected does reach it and fails there.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(c.actual)) << c.actual;
        return;
    }
    // Comparing as doubles would let -0 pass for +0, for example in pow(-0, 3), and a comparison
    // with a tolerance would hide a result that is one ulp off.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.expected), std::bit_cast<std::uint64_t>(c.actual))
        << std::hexfloat << c.expected << " expected, got " << c.actual;
}

// The finite arguments sit just beyond or inside the limits. The largest double has the logarithm
// 709.7827, so exp(709.79) overflows. Half the smallest subnormal has the logarithm -745.1332, so
// exp(-745.14) becomes 0, while exp(-745), about 2^-1074.8, still rounds up to 2^-1074. For sinh,
// e^711 / 2 is about e^710.3, which is too large.
TEST(ExactMath, SpecialValuesOfExpLogAndSinh) {
    const Case cases[] = {
        {"exp(+0)", ExactExp(0.0), 1.0},
        {"exp(-0)", ExactExp(-0.0), 1.0},
        {"exp(+inf)", ExactExp(kInf), kInf},
        {"exp(-inf)", ExactExp(-kInf), 0.0},
        {"exp(NaN)", ExactExp(kNaN), kNaN},
        {"exp(709.79), overflow", ExactExp(709.79), kInf},
        {"exp(-745.14), underflow", ExactExp(-745.14), 0.0},
        {"exp(-745), the smallest subnormal", ExactExp(-745.0), kTiny},
        // x 1024/ln2 + 1.5 2^52 lies just above -1.5 2^52: its bits less the
        // shifter's are near the largest int64.
        {"exp(-0x1.0a2b23f395373p+43)", ExactExp(-0x1.0a2b23f395373p+43), 0.0},
        {"log(+0)", ExactLog(0.0), -kInf},
        {"log(-0)", ExactLog(-0.0), -kInf},
        {"log(1)", ExactLog(1.0), 0.0},
        {"log(-1)", ExactLog(-1.0), kNaN},
        {"log(-inf)", ExactLog(-kInf), kNaN},
        {"log(+inf)", ExactLog(kInf), kInf},
        {"log(NaN)", ExactLog(kNaN), kNaN},
        {"log(2^-1074)", ExactLog(kTiny), -0x1.74385446d71c3p+9},
        {"log(DBL_MAX)", ExactLog(kMax), 0x1.62e42fefa39efp+9},
        {"sinh(+0)", ExactSinh(0.0), 0.0},
        {"sinh(-0)", ExactSinh(-0.0), -0.0},
        {"sinh(2^-1074)", ExactSinh(kTiny), kTiny},
        {"sinh(+inf)", ExactSinh(kInf), kInf},
        {"sinh(-inf)", ExactSinh(-kInf), -kInf},
        {"sinh(NaN)", ExactSinh(kNaN), kNaN},
        {"sinh(711), overflow", ExactSinh(711.0), kInf},
        {"sinh(-711), overflow", ExactSinh(-711.0), -kInf},
    };
    for (const Case& c : cases) {
        ExpectExactly(c);
    }
}

// A zero exponent or a base of 1 gives 1 even when the other argument is NaN. For a negative base,
// zero or infinity, only an odd integer exponent keeps the sign. 2^53 + 2 is even, so its overflow
// is +inf, while -1075 is odd, so its underflow is -0. In the last row the logarithm is about
// -2^-53 and the exponent multiplies it to -512, so a relative error of 2^-53 in the logarithm
// would move the result by hundreds of ulps.
TEST(ExactMath, SpecialValuesOfPow) {
    const Case cases[] = {
        {"pow(NaN, 0)", ExactPow(kNaN, 0.0), 1.0},
        {"pow(NaN, -0)", ExactPow(kNaN, -0.0), 1.0},
        {"pow(1, NaN)", ExactPow(1.0, kNaN), 1.0},
        {"pow(1, inf)", ExactPow(1.0, kInf), 1.0},
        {"pow(NaN, 1)", ExactPow(kNaN, 1.0), kNaN},
        {"pow(2, NaN)", ExactPow(2.0, kNaN), kNaN},
        {"pow(+0, -3)", ExactPow(0.0, -3.0), kInf},
        {"pow(-0, -3)", ExactPow(-0.0, -3.0), -kInf},
        {"pow(-0, -2)", ExactPow(-0.0, -2.0), kInf},
        {"pow(-0, -0.5)", ExactPow(-0.0, -0.5), kInf},
        {"pow(-0, 3)", ExactPow(-0.0, 3.0), -0.0},
        {"pow(-0, 2)", ExactPow(-0.0, 2.0), 0.0},
        {"pow(-0, 0.5)", ExactPow(-0.0, 0.5), 0.0},
        {"pow(-1, inf)", ExactPow(-1.0, kInf), 1.0},
        {"pow(-1, -inf)", ExactPow(-1.0, -kInf), 1.0},
        {"pow(0.5, -inf)", ExactPow(0.5, -kInf), kInf},
        {"pow(2, -inf)", ExactPow(2.0, -kInf), 0.0},
        {"pow(-0.5, inf)", ExactPow(-0.5, kInf), 0.0},
        {"pow(-2, inf)", ExactPow(-2.0, kInf), kInf},
        {"pow(-inf, -3)", ExactPow(-kInf, -3.0), -0.0},
        {"pow(-inf, -2)", ExactPow(-kInf, -2.0), 0.0},
        {"pow(-inf, 3)", ExactPow(-kInf, 3.0), -kInf},
        {"pow(-inf, 2.5)", ExactPow(-kInf, 2.5), kInf},
        {"pow(inf, -1)", ExactPow(kInf, -1.0), 0.0},
        {"pow(inf, 0.5)", ExactPow(kInf, 0.5), kInf},
        {"pow(-8, 1/3)", ExactPow(-8.0, 1.0 / 3.0), kNaN},
        {"pow(-2, 3)", ExactPow(-2.0, 3.0), -8.0},
        {"pow(-2, 2^53 + 2), even", ExactPow(-2.0, 0x1p53 + 2.0), kInf},
        {"pow(-2, -1075), odd", ExactPow(-2.0, -1075.0), -0.0},
        {"pow(2, 1024), overflow", ExactPow(2.0, 1024.0), kInf},
        {"pow(2, -1074)", ExactPow(2.0, -1074.0), kTiny},
        {"pow(2, -1075), a tie with zero", ExactPow(2.0, -1075.0), 0.0},
        {"pow(2^-5, 215), the same tie", ExactPow(0x1p-5, 215.0), 0.0},
        {"pow(1 - 2^-53, 2^62)", ExactPow(1.0 - 0x1p-53, 0x1p62), 0x1.44109edb2088fp-739},
    };
    // A failed expectation does not stop the loop, so one run lists every wrong row.
    for (const Case& c : cases) {
        ExpectExactly(c);
    }
}

// Each of these lies within a tiny fraction of an ulp of a midpoint (or is
// one, for the powers), so that a result accurate to 0.5000001 ulps can
// still be wrong; several are wrong in common runtimes.
TEST(ExactMath, ResultsNextToAMidpoint) {
    // Doubles just below 1 are 2^-53 apart, so e^(-2^-54) = 1 - 2^-54 + 2^-109 lies just above a
    // midpoint and rounds up to 1. exp(-740) is about 84.8 units of 2^-1074 and must become 85;
    // rounding first to 53 bits and then again to a subnormal could go wrong near a tie. 10^23 and
    // 3^34 have odd parts of 54 bits and so are true ties, whereas 10^22 and (2^26 + 1)^2 fit in
    // 53 bits and must come out exact.
    const Case cases[] = {
        // e^(2^-53) = 1 + 2^-53 + 2^-107: just above the midpoint.
        {"exp(2^-53)", ExactExp(0x1p-53), 0x1.0000000000001p+0},
        {"exp(-2^-54)", ExactExp(-0x1p-54), 1.0},
        {"exp(3 2^-53)", ExactExp(0x1.8p-52), 0x1.0000000000002p+0},
        {"exp(0x1.8ba2a59c4690ep-2)", ExactExp(0x1.8ba2a59c4690ep-2), 0x1.78bbf90491cdcp+0},
        {"exp(-740)", ExactExp(-740.0), 0x0.0000000000055p-1022},
        // log(1 + 6 2^-52) = u - u^2/2 + ...: u^2/2 is 4.5 ulps of u.
        {"log(1 + 6 2^-52)", ExactLog(0x1.0000000000006p+0), 0x1.7fffffffffffcp-50},
        {"log(1 - 3 2^-53)", ExactLog(0x1.ffffffffffffdp-1), -0x1.8000000000001p-52},
        {"log(10)", ExactLog(10.0), 0x1.26bb1bbb55516p+1},
        {"sinh(0x1.8ba2a59c4690ep-2)", ExactSinh(0x1.8ba2a59c4690ep-2), 0x1.958d5e23f8151p-2},
        {"sinh(-0x1.84e971a66b2f3p-4)", ExactSinh(-0x1.84e971a66b2f3p-4), -0x1.857f1bb69c371p-4},
        {"sinh(40)", ExactSinh(40.0), 0x1.a220d397972ebp+56},
        {"sinh(710.4)", ExactSinh(0x1.6333333333333p+9), 0x1.da98a7371610bp+1023},
        // Midpoints, rounded to even.
        {"pow(10, 23)", ExactPow(10.0, 23.0), 0x1.52d02c7e14af6p+76},
        {"pow(3, 34)", ExactPow(3.0, 34.0), 0x1.d9fe779881944p+53},
        {"pow(2^26 + 1, 2)", ExactPow(67108865.0, 2.0), 0x1.0000008000001p+52},
        {"pow(10, -5)", ExactPow(10.0, -5.0), 0x1.4f8b588e368f1p-17},
        {"pow(2.5, 1.5)", ExactPow(2.5, 1.5), 0x1.f9f6e4990f227p+1},
        {"pow(2, 0.5)", ExactPow(2.0, 0.5), 0x1.6a09e667f3bcdp+0},
        {"pow(1.0000001, 1e7)", ExactPow(0x1.000001ad7f29bp+0, 1e7), 0x1.5bf0a790ce6f2p+1},
        {"10^23", ExactPowerOfTen(23), 1e23},
        {"10^22", ExactPowerOfTen(22), 1e22},
        {"10^-324", ExactPowerOfTen(-324), 0.0},
        {"10^-323", ExactPowerOfTen(-323), 1e-323},
        {"10^309", ExactPowerOfTen(309), kInf},
    };
    for (const Case& c : cases) {
        ExpectExactly(c);
    }
}

// Rounding to nearest even treats both signs alike, so a correctly rounded sinh is odd to the last
// bit. This compares the function only with itself and needs no reference values; the arguments
// run from 2^-30, where sinh(x) rounds to x, to 710.4, close to overflow.
TEST(ExactMath, SinhIsOdd) {
    for (const double x : {0x1p-30, 0x1.8ba2a59c4690ep-2, 0.0625, 1.0, 37.9, 38.0, 500.0, 710.4}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(-ExactSinh(x)),
                  std::bit_cast<std::uint64_t>(ExactSinh(-x)));
    }
}

}  // namespace
