// The mathematical functions of the support library, correctly rounded and
// the same on every platform.
//
// Why they exist: the runtimes' exp, log, sinh and pow differ between
// platforms (by up to hundreds of units in the last place on some), so the
// family's curves and parser gave different bits on Linux and Windows. These
// functions give the exact value rounded once to the nearest double (ties to
// even) for every argument, so the results are the best a double can hold and
// cannot depend on the runtime, the compiler or the host process:
//   - only IEEE 754 double additions, subtractions, multiplications,
//     divisions and square roots (SSE2 on x86-64), and integer arithmetic;
//     no fused multiply-add and no x87 long double, whose precision a host
//     process may have lowered;
//   - a quick evaluation in double arithmetic with an error bound, then one
//     in double-double arithmetic where that bound does not decide the
//     rounding, and where neither does (rarely, near a midpoint between two
//     doubles) an evaluation in multi-word integer fixed point at rising
//     precision until it does; powers whose value is a double or a midpoint
//     are found and rounded exactly.
// Special values follow C's Annex F (NaN, infinities, signed zeros, overflow
// to infinity, underflow through the subnormals to zero). No errno and no
// floating-point exception flags are promised.
//
// Pure functions: no state, nothing allocated, any thread may call them.
#pragma once

#include <cstdint>

// e^x.
double ExactExp(double x);

// The natural logarithm: -inf for +-0, NaN below 0, +0 for 1.
double ExactLog(double x);

// The hyperbolic sine; exactly odd.
double ExactSinh(double x);

// x to the power y, with C's special cases: pow(x, +-0) = 1 and
// pow(1, y) = 1 even for NaN; a negative x with a non-integer y gives NaN;
// zero and infinite x give signed zeros and infinities by the parity of y.
double ExactPow(double x, double y);

// 10^k; 0 below 10^-343 (rounded to the subnormals in between), +inf above
// 10^308.
double ExactPowerOfTen(std::int32_t k);
