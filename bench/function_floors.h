// The floors of the support library's exp, log, sinh and pow
// (function_floors.cpp): the same functions evaluated as a runtime of the
// same kind evaluates them, a table, a reduction and a short series in plain
// double arithmetic (no fused multiply-add), within about an ulp, but with no
// rounding test, no second try and no special values. What the bare
// arithmetic of such a function costs here: a function's ratio to its floor
// is what correct rounding costs on top of it. Only their time counts; their
// results are not checked.
#pragma once

namespace function_floors {

// e^x for |x| < 708.
double Exp(double x);

// log(x) for positive normal x.
double Log(double x);

// sinh(x) for |x| < 709: (e^|x| - e^-|x|) / 2 with the sign of x.
double Sinh(double x);

// x^y = e^(y log(x)) for positive normal x and |y log(x)| < 708.
double Pow(double x, double y);

}  // namespace function_floors
