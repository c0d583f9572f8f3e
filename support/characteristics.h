// The family's characteristic curves for nonlinear elements.
//
// Pure functions of doubles: no state, no reports, any thread may call them.
// Each is computed in a fixed order of double operations, so results are
// reproducible to the bit on a given platform's mathematical functions. The
// curves stay finite by saturating at fixed points of each formula; NaN passes
// every limit and saturation unchanged.
#pragma once

// Bound of the saturations: results and named inner terms are limited to
// [-SaturationLimit, SaturationLimit].
inline constexpr double SaturationLimit = 1e16;

// Inverse hyperbolic sine, ln(sqrt(x*x + 1) + |x|) with the argument of the
// logarithm limited to [1e-16, 1e16], times the sign of x (0 for +-0 and NaN;
// NaN gives NaN). Exactly odd; |result| <= ln(1e16) (about 36.84), reached
// from |x| = 5e15 on; 0 for |x| <= 2^-53.
double ClampedAsinh(double x);

// (slope / scale) * ClampedAsinh(scale * (x - x0)) + x0 * k0, saturated.
// Passes through (x0, x0 * k0) with slope `slope`. A zero scale gives NaN.
double AsinhCharacteristic(double x, double slope, double scale, double x0, double k0);

// slope * (x - x0) + x0 * k0, saturated.
double LinearCharacteristic(double x, double slope, double x0, double k0);

// (slope / scale) * Saturate(sinh(u)) + x0 * k0, saturated, where
// u = scale * (x - x0) is limited to [-100, 100] first (no overflow). A zero
// scale gives NaN.
double SinhCharacteristic(double x, double slope, double scale, double x0, double k0);

// With h = |x| - |x0| (negative while |x| < |x0|):
// ((h * linearCoeff + offset + powerCoeff * Saturate(GuardedPow(|h|, exponent)))
//  * (useSign ? sign(x) : 1) + x0 * k0), saturated. sign(x) is 1, -1, or 0 for
// +-0 and NaN; the term x0 * k0 never takes the sign.
double PowerCharacteristic(double x, double offset, double linearCoeff, double powerCoeff,
                           double exponent, double x0, double k0, bool useSign);

// base to the power exponent, guarded:
//   - base +-0: 1 when exponent is +-0, else 0 (negative and NaN exponents too);
//   - otherwise: pow(base, exponent) for exponent > 0, 1 / pow(base, -exponent)
//     for exponent < 0, and 1 for a zero or NaN exponent.
// Neither limited nor saturated; a negative base with a non-integer exponent
// gives NaN.
double GuardedPow(double base, double exponent);

// outerLevel - (outerLevel - centreLevel) * f, with
// f = Saturate(exp(-(pow(1 / w, exponent) * pow(x - m, exponent)))), the centre
// m the midpoint of xUpper and xLower and the half-width
// w = sqrt(spread) * (xUpper - xLower) / 2. Only f is saturated, not the
// result. A negative spread gives NaN; a non-integer exponent gives NaN where
// x - m or w is negative.
double ExponentialTransition(double x, double outerLevel, double centreLevel, double exponent,
                             double spread, double xUpper, double xLower);
