/*
 * Holds characteristic curves and the functions they build on to tables of expected results, above
 * all at the extremes: signed zeros, infinities, NaN and arguments large enough to reach the limit
 * of 1e16. A CurveCase row calls its function while the array is being built; ExpectCurves then
 * goes through the finished rows and names a failing one by the text of its call. GuardedPow has a
 * table of its own, and the oddness test compares bit patterns. The tests share no state and can
 * run in any order.
 */
#include "support/characteristics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A result and what it should be: exactly (tolerance 0, NaN matching NaN)
// or within the tolerance where the platform's mathematical functions decide
// the last places.
struct CurveCase {
    const char* call;
    double actual;
    double expected;
    double tolerance;
};

void ExpectCurves(const CurveCase* begin, const CurveCase* end) {
    for (const CurveCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->call);
        // NaN is asked about first because it is unequal to itself and would fail either
        // comparison below. The exact branch compares by ==, so -0 passes for +0.
        if (std::isnan(c->expected)) {
            EXPECT_TRUE(std::isnan(c->actual)) << c->actual;
        } else if (c->tolerance == 0.0) {
            EXPECT_EQ(c->expected, c->actual);
        } else {
            EXPECT_NEAR(c->expected, c->actual, c->tolerance);
        }
    }
}

template <std::size_t N>
void ExpectCurves(const CurveCase (&cases)[N]) {
    ExpectCurves(cases, cases + N);
}

TEST(ClampedAsinh, ValuesAndLimit) {
    // For large x, asinh(x) is close to ln(2x), so 5e15 is about where ln(1e16) is reached; from
    // there up to infinity the result stays the same.
    const double lnLimit = std::log(1e16);
    // Half the gap between 1 and the next double, so 1 + 2^-53 rounds back to 1. The true asinh of
    // this number is nearly the number itself, yet the rows expect exactly 0.
    const double tiny = std::ldexp(1.0, -53);
    const CurveCase cases[] = {
        {"1", ClampedAsinh(1.0), 0.881374, 1e-6},
        {"+0", ClampedAsinh(0.0), 0.0, 0.0},
        {"-0", ClampedAsinh(-0.0), 0.0, 0.0},
        {"2^-53", ClampedAsinh(tiny), 0.0, 0.0},
        {"-2^-53", ClampedAsinh(-tiny), 0.0, 0.0},
        {"5e15", ClampedAsinh(5e15), lnLimit, 0.0},
        {"1e300", ClampedAsinh(1e300), lnLimit, 0.0},
        {"inf", ClampedAsinh(kInf), lnLimit, 0.0},
        {"-5e15", ClampedAsinh(-5e15), -lnLimit, 0.0},
        {"-1e300", ClampedAsinh(-1e300), -lnLimit, 0.0},
        {"-inf", ClampedAsinh(-kInf), -lnLimit, 0.0},
        {"NaN", ClampedAsinh(kNaN), kNaN, 0.0},
        {"ln(1e16)", lnLimit, 36.841361, 1e-6},
    };
    ExpectCurves(cases);
}

TEST(ClampedAsinh, IsOddAndAgreesWithTheLibraryWhereTheFormulaIsAccurate) {
    // The largest argument stays below the limit: asinh(1e15) is about 35.2 against 36.84.
    for (const double x : {0.5, 1.0, 3.0, 100.0, 1e10, 1e15}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(-ClampedAsinh(x)),
                  std::bit_cast<std::uint64_t>(ClampedAsinh(-x)));
        EXPECT_NEAR(std::asinh(x), ClampedAsinh(x), 1e-14 * std::asinh(x));
    }
}

TEST(Characteristics, CurvesThroughTheirReferencePoint) {
    // The first row is 5 + 2 / 0.5 * asinh(0.5 * (3 - 1)) = 5 + 4 * 0.881374 = 8.525494; the
    // matching sinh row has sinh(1) = 1.175201 in that place. A third argument of 0 turns the
    // product into infinity times zero, hence NaN.
    const CurveCase cases[] = {
        {"Asinh(3, 2, 0.5, 1, 5)", AsinhCharacteristic(3, 2, 0.5, 1, 5), 8.525494, 1e-6},
        {"Asinh(1, 2, 0.5, 1, 5)", AsinhCharacteristic(1, 2, 0.5, 1, 5), 5.0, 0.0},
        {"Asinh(3, 2, 0, 1, 5)", AsinhCharacteristic(3, 2, 0, 1, 5), kNaN, 0.0},
        {"Asinh(1e30, 1, 1, 0, 0)", AsinhCharacteristic(1e30, 1, 1, 0, 0), std::log(1e16), 0.0},
        {"Linear(3, 2, 1, 5)", LinearCharacteristic(3, 2, 1, 5), 9.0, 0.0},
        {"Linear(NaN, 2, 1, 5)", LinearCharacteristic(kNaN, 2, 1, 5), kNaN, 0.0},
        {"Sinh(3, 2, 0.5, 1, 5)", SinhCharacteristic(3, 2, 0.5, 1, 5), 9.700805, 1e-6},
        {"Sinh(1, 2, 0.5, 1, 5)", SinhCharacteristic(1, 2, 0.5, 1, 5), 5.0, 0.0},
        {"Sinh(3, 2, 0, 1, 5)", SinhCharacteristic(3, 2, 0, 1, 5), kNaN, 0.0},
        {"Sinh(NaN, 1, 1, 0, 0)", SinhCharacteristic(kNaN, 1, 1, 0, 0), kNaN, 0.0},
    };
    ExpectCurves(cases);
}

TEST(Characteristics, Saturation) {
    // The last two arguments enter as a product: Linear(0, 1, 1e10, 1e10) is -1e10 + 1e10 * 1e10,
    // about 1e20, which is cut to 1e16.
    const CurveCase cases[] = {
        {"Asinh(2, 1e30, 1, 0, 0)", AsinhCharacteristic(2, 1e30, 1, 0, 0), 1e16, 0.0},
        {"Asinh(-2, 1e30, 1, 0, 0)", AsinhCharacteristic(-2, 1e30, 1, 0, 0), -1e16, 0.0},
        {"Linear(1e17, 1, 0, 0)", LinearCharacteristic(1e17, 1, 0, 0), 1e16, 0.0},
        {"Linear(-1e17, 1, 0, 0)", LinearCharacteristic(-1e17, 1, 0, 0), -1e16, 0.0},
        {"Linear(0, 1, 1e10, 1e10)", LinearCharacteristic(0, 1, 1e10, 1e10), 1e16, 0.0},
        {"Sinh(1000, 1, 1, 0, 0)", SinhCharacteristic(1000, 1, 1, 0, 0), 1e16, 0.0},
        {"Sinh(-1000, 1, 1, 0, 0)", SinhCharacteristic(-1000, 1, 1, 0, 0), -1e16, 0.0},
        {"Sinh(inf, 1, 1, 0, 0)", SinhCharacteristic(kInf, 1, 1, 0, 0), 1e16, 0.0},
        // sinh is saturated before the slope multiplies it.
        {"Sinh(1000, 1e-10, 1, 0, 0)", SinhCharacteristic(1000, 1e-10, 1, 0, 0), 1e6, 1e-6},
    };
    ExpectCurves(cases);
}

TEST(GuardedPow, ZeroBaseAndZeroOrNaNExponent) {
    // A zero base gives 1 for an exponent of zero and 0 otherwise, even for -1 and NaN, where
    // std::pow gives infinity and NaN. With base 2, a NaN exponent acts like 0 and gives 1. A
    // negative base with a fractional exponent stays NaN.
    const struct {
        double base;
        double exponent;
        double expected;
    } cases[] = {
        {0.0, 0.0, 1.0},   {-0.0, 0.0, 1.0},  {0.0, -0.0, 1.0},     {0.0, 2.0, 0.0},
        {0.0, -1.0, 0.0},  {0.0, kNaN, 0.0},  {-0.0, -3.0, 0.0},    {2.0, 3.0, 8.0},
        {2.0, -1.0, 0.5},  {-2.0, 3.0, -8.0}, {-2.0, -3.0, -0.125}, {4.0, 0.5, 2.0},
        {kNaN, 0.0, 1.0},  {2.0, kNaN, 1.0},  {kNaN, 2.0, kNaN},    {-8.0, 1.0 / 3.0, kNaN},
        {kInf, -1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "GuardedPow(" << c.base << ", " << c.exponent << ")");
        const double actual = GuardedPow(c.base, c.exponent);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(actual)) << actual;
        } else {
            EXPECT_EQ(c.expected, actual);
        }
    }
}

TEST(PowerCharacteristic, SignAndPowerTerm) {
    // offset 1, linearCoeff 2, powerCoeff 0.5, exponent 2, x0 1, k0 4.
    const auto curve = [](double x, bool useSign, double exponent = 2.0) {
        // The result is x0 * k0 plus offset + linearCoeff * h + powerCoeff * h^exponent, with h =
        // |x| - |x0|. For x 3, h is 2: 4 + (1 + 4 + 2) = 11. With useSign, the sign of x applies
        // to the bracket: x -3 gives 4 - 7 = -3, and x 0 leaves 4.
        return PowerCharacteristic(x, 1, 2, 0.5, exponent, 1, 4, useSign);
    };
    const CurveCase cases[] = {
        {"x 3", curve(3, false), 11.0, 0.0},
        {"x 3, sign", curve(3, true), 11.0, 0.0},
        {"x -3, sign", curve(-3, true), -3.0, 0.0},
        {"x 0, sign", curve(0, true), 4.0, 0.0},
        {"x -0, sign", curve(-0.0, true), 4.0, 0.0},
        {"x NaN, sign", curve(kNaN, true), kNaN, 0.0},
        {"x -3, no sign", curve(-3, false), 11.0, 0.0},
        {"|x| = |x0|", curve(1, false), 5.0, 0.0},
        {"|x| = |x0|, exponent 0", curve(1, false, 0.0), 5.5, 0.0},
        {"|x| = |x0|, NaN exponent", curve(1, false, kNaN), 5.0, 0.0},
        {"x 3, NaN exponent", curve(3, false, kNaN), 9.5, 0.0},
        // A negative exponent saturates the power term before powerCoeff.
        {"h 1e-17, exponent -1", PowerCharacteristic(1e-17, 0, 0, 1, -1, 0, 0, false), 1e16, 0.0},
        {"h 1e-17, powerCoeff 1e-10", PowerCharacteristic(1e-17, 0, 0, 1e-10, -1, 0, 0, false), 1e6,
         1e-6},
        {"h 0, exponent -1", PowerCharacteristic(1, 0, 0, 1, -1, 1, 0, false), 0.0, 0.0},
        {"h 0, exponent -1, x0 -1", PowerCharacteristic(1, 0, 0, 1, -1, -1, 0, false), 0.0, 0.0},
        {"offset 1e20", PowerCharacteristic(3, 1e20, 0, 0, 2, 0, 0, false), 1e16, 0.0},
        {"offset 1e20, x -3, sign", PowerCharacteristic(-3, 1e20, 0, 0, 2, 0, 0, true), -1e16, 0.0},
    };
    ExpectCurves(cases);
}

TEST(ExponentialTransition, BellBetweenTwoLevels) {
    // outerLevel 1, centreLevel 3, exponent 2, spread 1, between 0 and 1.
    const auto bell = [](double x, double exponent = 2.0, double spread = 1.0) {
        // The centre is 0.5, halfway between the edges, and distance from it counts in half
        // widths: x 1 is at 1, so the factor is exp(-1). With exponent 1, x -100 is at -201, and
        // exp(201) is cut to 1e16; 1 + 2 * 1e16 rounds to 2e16.
        return ExponentialTransition(x, 1, 3, exponent, spread, 1, 0);
    };
    const double atEdge = 1.0 + 2.0 * std::exp(-1.0);
    // With zero width the distance is divided by zero: x 2 is infinitely far away and gets the
    // outer level, while the centre itself is 0 / 0, NaN.
    const CurveCase cases[] = {
        {"centre", bell(0.5), 3.0, 0.0},
        {"x 1", bell(1.0), atEdge, 1e-15},
        {"x 0", bell(0.0), atEdge, 1e-15},
        {"edge value", atEdge, 1.735759, 1e-6},
        {"far away", bell(10.0), 1.0, 0.0},
        {"exponent 0, x 0.5", bell(0.5, 0.0), atEdge, 1e-15},
        {"exponent 0, x 100", bell(100.0, 0.0), atEdge, 1e-15},
        {"spread 4", bell(1.0, 2.0, 4.0), 2.557602, 1e-6},
        // The factor saturates at 1e16; the result does not.
        {"exponent 1, x -100", bell(-100.0, 1.0), 2e16, 0.0},
        {"negative spread", bell(0.5, 2.0, -1.0), kNaN, 0.0},
        {"non-integer exponent below the centre", bell(0.0, 1.5), kNaN, 0.0},
        {"zero width, away", ExponentialTransition(2, 1, 3, 2, 1, 1, 1), 1.0, 0.0},
        {"zero width, centre", ExponentialTransition(1, 1, 3, 2, 1, 1, 1), kNaN, 0.0},
    };
    ExpectCurves(cases);
}

}  // namespace
