/*
 * Evaluates five curves in plain double arithmetic. Four of them end alike, adding x0 * k0 and
 * saturating the sum, while ExponentialTransition returns its blend of two levels unlimited.
 * ClampedAsinh and GuardedPow do the inner work of the asinh and power curves.
 */
#include "support/characteristics.h"

#include <cmath>
#include <limits>

#include "support/checks.h"
#include "support/exact_math.h"

// Zero scales and half-widths divide by zero on purpose: IEEE arithmetic
// gives the infinities and NaN that the curves are specified with.
static_assert(std::numeric_limits<double>::is_iec559);

namespace {

constexpr double kLogArgumentMin = 1e-16;
constexpr double kLogArgumentMax = 1e16;
constexpr double kSinhArgumentMax = 100.0;

double Saturate(double v) {
    return LimitToRange(v, -SaturationLimit, SaturationLimit);
}

// 1, -1, or 0 for +-0 and NaN.
double SignFactor(double x) {
    if (x > 0.0) {
        return 1.0;
    }
    if (x < 0.0) {
        return -1.0;
    }
    return 0.0;
}

}  // namespace

double ClampedAsinh(double x) {
    // Using |x| keeps a large negative x from cancelling to 0; SignFactor restores the sign. If x
    // * x overflows to infinity, the limit below brings it to 1e16.
    double a = std::sqrt(x * x + 1.0) + std::fabs(x);
    a = LimitToRange(a, kLogArgumentMin, kLogArgumentMax);
    return ExactLog(a) * SignFactor(x);
}

double AsinhCharacteristic(double x, double slope, double scale, double x0, double k0) {
    const double u = (x - x0) * scale;
    double r = ClampedAsinh(u);
    r = r * (slope / scale);
    r = r + x0 * k0;
    return Saturate(r);
}

double LinearCharacteristic(double x, double slope, double x0, double k0) {
    double r = (x - x0) * slope;
    r = r + x0 * k0;
    return Saturate(r);
}

double SinhCharacteristic(double x, double slope, double scale, double x0, double k0) {
    double u = (x - x0) * scale;
    // Sinh passes the 1e16 saturation at |u| of about 37.5, so stopping at 100 prevents overflow
    // without changing s.
    u = LimitToRange(u, -kSinhArgumentMax, kSinhArgumentMax);
    const double s = Saturate(ExactSinh(u));
    double r = (slope / scale) * s;
    r = r + x0 * k0;
    return Saturate(r);
}

double PowerCharacteristic(double x, double offset, double linearCoeff, double powerCoeff,
                           double exponent, double x0, double k0, bool useSign) {
    // For x = -3, x0 = 1, exponent 2, both coefficients 1, offset 0 and k0 = 0.5: h is 2, p is 4,
    // r is 6, and the result is -5.5 with useSign or 6.5 without.
    const double h = std::fabs(x) - std::fabs(x0);
    const double p = Saturate(GuardedPow(std::fabs(h), exponent));
    double r = h * linearCoeff + offset;
    r = r + p * powerCoeff;
    if (useSign) {
        r = r * SignFactor(x);
    }
    r = r + x0 * k0;
    return Saturate(r);
}

double GuardedPow(double base, double exponent) {
    // Tested first, because a zero base with a negative exponent would divide by zero below.
    if (base == 0.0) {
        return exponent == 0.0 ? 1.0 : 0.0;
    }
    if (exponent > 0.0) {
        return ExactPow(base, exponent);
    }
    if (exponent < 0.0) {
        return 1.0 / ExactPow(base, std::fabs(exponent));
    }
    return 1.0;
}

double ExponentialTransition(double x, double outerLevel, double centreLevel, double exponent,
                             double spread, double xUpper, double xLower) {
    const double s = std::sqrt(spread);
    const double d = xUpper - xLower;
    const double w = (s * d) * 0.5;
    const double g = ExactPow(1.0 / w, exponent);
    const double m = xUpper - d * 0.5;
    const double t = ExactPow(x - m, exponent);
    // With w and exponent positive, t is 0 at the centre, so f is 1 and the result is centreLevel.
    // An odd exponent makes t negative below the centre, where f grows past 1 until it saturates.
    double f = ExactExp(-(g * t));
    f = Saturate(f);
    return outerLevel - (outerLevel - centreLevel) * f;
}
