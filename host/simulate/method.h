// The integration methods of the transient.
//
// Every state of the network obeys dy/dt = z: a mass's velocity (z its
// acceleration) and a node's displacement (z its velocity). A step of length
// h ends with
//     y_n = a1 y_(n-1) + a2 y_(n-2) + tau z_n,
// so that z_n = (y_n - p) / tau with the prediction p = a1 y_(n-1) +
// a2 y_(n-2): a mass m becomes a conductance m / tau to the frame driven by
// (m / tau) p, a spring k a conductance k tau with the force k (p1 - p2) it
// carries over.
//
//   backward Euler  a1 = 1, a2 = 0, tau = h. First order, L-stable: it damps
//                   every mode, the fast ones of stiff parts at once, but the
//                   slow ones too: a lightly damped oscillation loses
//                   amplitude at the rate (omega h)^2 / 2 per step.
//   BDF2            with r = h_n / h_(n-1): a1 = (1 + r)^2 / (1 + 2r),
//                   a2 = -r^2 / (1 + 2r), tau = h (1 + r) / (1 + 2r); for
//                   equal steps 4/3, -1/3 and 2h/3. Second order and
//                   L-stable: stiff modes are damped as by backward Euler,
//                   and an oscillation loses amplitude only at the rate
//                   (omega h)^4 / 4 per step.
//
// BDF2 rather than the trapezoidal rule: both are second order, but the
// trapezoidal rule does not damp a mode far faster than the step (its
// factor tends to -1), so a stiff spring on a small mass, or a jump of a
// source, rings from step to step for the whole run.
//
// BDF2 needs the step before: the first step, the step that starts at a
// source's break (where the solution's derivatives jump) and a step more than
// twice as long as the one before (where variable-step BDF2 loses its
// stability) are backward Euler steps. Each costs one step of first-order
// error, a fixed number per run, so the method stays of second order.
#pragma once

#include <optional>
#include <string_view>

namespace rovesk::simulate {

enum class Method { kBackwardEuler, kBdf2 };

// "euler" or "bdf2", as netlists and the command line name them.
std::optional<Method> MethodNamed(std::string_view name);
std::string_view MethodKeyword(Method method);
// "backward Euler (first order)", "BDF2 (second order)".
std::string_view MethodTitle(Method method);

struct StepRule {
    double a1 = 1.0;
    double a2 = 0.0;
    double tau = 0.0;

    double Predict(double last, double beforeLast) const noexcept {
        return a1 * last + a2 * beforeLast;
    }
};

// The rule of a step of `length` after one of `previous`; a previous of 0
// (the first step, or a step from a break) asks for a backward Euler step.
StepRule RuleFor(Method method, double length, double previous) noexcept;

}  // namespace rovesk::simulate
