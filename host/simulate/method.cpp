/*
 * Translates method names to and from text and chooses the coefficients of each step, falling back
 * to backward Euler where BDF2 cannot be used.
 */
#include "host/simulate/method.h"

namespace rovesk::simulate {
namespace {

// Variable-step BDF2 is zero-stable for step ratios below 1 + sqrt(2).
constexpr double kMaxBdf2Ratio = 2.0;

}  // namespace

std::optional<Method> MethodNamed(std::string_view name) {
    if (name == "euler") {
        return Method::kBackwardEuler;
    }
    if (name == "bdf2") {
        return Method::kBdf2;
    }
    return std::nullopt;
}

std::string_view MethodKeyword(Method method) {
    return method == Method::kBdf2 ? "bdf2" : "euler";
}

std::string_view MethodTitle(Method method) {
    return method == Method::kBdf2 ? "BDF2 (second order)" : "backward Euler (first order)";
}

StepRule RuleFor(Method method, double length, double previous) noexcept {
    // Written as a negation so that a NaN previous also ends here. A ratio of exactly 2 still gets
    // BDF2: a1 = 9/5, a2 = -4/5, tau = 3/5 of length.
    if (method == Method::kBackwardEuler || !(previous > 0.0) ||
        length > kMaxBdf2Ratio * previous) {
        return {1.0, 0.0, length};
    }
    const double r = length / previous;
    const double d = 1.0 + 2.0 * r;
    return {(1.0 + r) * (1.0 + r) / d, -r * r / d, length * (1.0 + r) / d};
}

}  // namespace rovesk::simulate
