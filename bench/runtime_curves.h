// The curves with the runtime's mathematical functions (runtime_curves.cpp).
#pragma once

namespace runtime_curves {

// Declares the curves in a namespace of their own, so that one program can call them beside the
// support library's functions of the same names; each signature must match the included source, or
// the call fails to link.
double ClampedAsinh(double x);
double AsinhCharacteristic(double x, double slope, double scale, double x0, double k0);
double SinhCharacteristic(double x, double slope, double scale, double x0, double k0);
double PowerCharacteristic(double x, double offset, double linearCoeff, double powerCoeff,
                           double exponent, double x0, double k0, bool useSign);
double GuardedPow(double base, double exponent);
double ExponentialTransition(double x, double outerLevel, double centreLevel, double exponent,
                             double spread, double xUpper, double xLower);

}  // namespace runtime_curves
