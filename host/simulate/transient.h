// The transient: backward Euler with a fixed step h, from rest at t = 0
// (every velocity, spring force and component variable 0).
//
// In step n a mass adds m/h to its node's diagonal and (m/h) v_a(n-1) to b;
// a spring adds k h as a damper would and its force of step n-1 to b. The
// entries of kind 2 are constant, so A is factorised once; each Newton
// iteration evaluates every component (kind 3) at the current solution x,
// forms the residual r = A x - b(x) and solves A dx = -r. The step is done
// when |r|inf <= 1e-10 max(|b|inf, |A x|inf) + 1e-13.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "host/simulate/linear_solver.h"
#include "host/simulate/network.h"

namespace rovesk::simulate {

struct RunSummary {
    std::size_t steps = 0;
    std::size_t newtonIterations = 0;  // evaluation rounds over all steps
    double endTime = 0.0;
};

class BackwardEuler {
  public:
    // The network must outlive the method.
    explicit BackwardEuler(Network& network);

    // The unknowns at the present state, in the network's numbering.
    std::span<const double> solution() const noexcept { return x_; }

    // Called at t = 0 and after every step, with the state in solution().
    using Observer = std::function<void(double time)>;

    // Runs from rest to `stop` (the last step ends at or just past it) with
    // the fixed step `step`.
    RunSummary Run(double step, double stop, const Observer& observe = {});

  private:
    void Factorise(double step);
    std::size_t Newton(double time);  // returns the iterations
    void Advance(double step);

    Network& network_;
    std::unique_ptr<LinearSolver> solver_;
    SparseMatrix matrix_;          // constant for the run's step
    std::vector<double> x_;        // the present solution
    std::vector<double> history_;  // by element: what a mass's or spring's past drives
    std::vector<double> hostRhs_, b_, ax_, residual_;
};

}  // namespace rovesk::simulate
