// The curves as they were before the support library had mathematical
// functions of its own: the same formulas, compiled from the same source,
// calling the runtime's log, sinh, pow and exp. The baseline of "each curve
// against its cost before".
//
// The headers are included first, at namespace scope, so that their include
// guards keep them out of the namespace below; inside it, the curves' source
// defines runtime_curves::ClampedAsinh and the others, and its calls to
// ExactLog and the rest find the runtime wrappers declared just before it.
#include "bench/runtime_curves.h"

#include <cmath>
#include <limits>

#include "support/characteristics.h"
#include "support/checks.h"
#include "support/exact_math.h"

namespace runtime_curves {

inline double ExactExp(double x) {
    return std::exp(x);
}
inline double ExactLog(double x) {
    return std::log(x);
}
inline double ExactSinh(double x) {
    return std::sinh(x);
}
inline double ExactPow(double x, double y) {
    return std::pow(x, y);
}

#include "support/characteristics.cpp"  // NOLINT(bugprone-suspicious-include)

}  // namespace runtime_curves
