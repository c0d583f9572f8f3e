// The precise path of the exact mathematical functions (support/exact_math.h):
// evaluation in multi-word integer fixed point at rising precision until the
// error bound decides the rounding. Slow (microseconds), and taken only where
// the fast double-double evaluation cannot decide. Internal to the support
// library.
#pragma once

namespace exact_math_wide {

// e^x, for finite x with -746 < x < 710.
double Exp(double x);

// log(x), for finite x > 0 other than 1; estimate is log(x) within a relative
// 2^-40 (it steers the evaluation, the result does not depend on it).
double Log(double x, double estimate);

// sinh(x), for finite x with 2^-26 <= |x| < 711.
double Sinh(double x);

// x^y for finite x > 0 and finite y other than 0, where |y * log(x)| < 746
// and |y| < 2^63; logEstimate is log(x) within a relative 2^-40. Powers whose
// value is a double or a midpoint between two doubles are rounded exactly.
double Pow(double x, double y, double logEstimate);

}  // namespace exact_math_wide
