// The transient: backward Euler from rest at t = 0 (every velocity, spring
// force and component variable 0) over the time points of a TimeGrid: the
// grid of a fixed step h, with the breaks of the sources and the stop
// between.
//
// In a step of length h a mass adds m/h to its node's diagonal and
// (m/h) v_a of the step before to b; a spring adds k h as a damper would and
// its force of the step before to b. The entries of kind 2 are constant, so
// A changes only with h: it is factorised once for the grid's step, and a
// second one serves the steps beside a break between grid points. Each
// Newton iteration evaluates every
// component (kind 3) at the current solution x, forms the residual
// r = A x - b(x) and solves A dx = -r. The step is done when
// |r|inf <= 1e-10 max(|b|inf, |A x|inf) + 1e-13.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/simulate/linear_solver.h"
#include "host/simulate/network.h"

namespace rovesk::simulate {

struct RunSummary {
    std::size_t steps = 0;
    std::size_t newtonIterations = 0;  // evaluation rounds over all steps
    std::size_t factorisations = 0;
    double endTime = 0.0;
};

// The points in time of a run: the grid k * step, every break of a source
// between them (sources.h) and the stop, which ends the last step. A break
// within a millionth of a step of a grid point is taken at that point, so
// that rounding makes no sliver of a step.
class TimeGrid {
  public:
    static constexpr double kSnap = 1e-6;  // of a step

    struct Step {
        double start;
        double end;
        std::size_t gridIndex;  // of the grid point at or before `end`
        bool onGrid;            // whether `end` is grid point gridIndex (or the stop)
        bool startsAtBreak;     // whether a source breaks at `start` (not at t = 0)
        double length;          // the step itself between two grid points, else end - start
    };

    // The elements must outlive the grid.
    TimeGrid(const std::vector<Element>& elements, double step, double stop);

    // The next step, or nothing after the one that ends at the stop.
    std::optional<Step> Next();

  private:
    double NextBreak(double after) const;

    const std::vector<Element>& elements_;
    std::vector<std::size_t> sources_;  // elements whose waveform breaks
    double step_, stop_, snap_;
    double time_ = 0.0;
    std::size_t gridIndex_ = 0;
    bool startsAtBreak_ = false;
    bool onGrid_ = true;  // whether time_ is grid point gridIndex_
    double nextBreak_ = 0.0;
};

class BackwardEuler {
  public:
    // The network must outlive the method.
    explicit BackwardEuler(Network& network);

    // The unknowns at the present state, in the network's numbering.
    std::span<const double> solution() const noexcept { return x_; }

    // Called at t = 0 and after every step, with the state in solution().
    using Observer = std::function<void(double time)>;

    // Runs from rest to `stop` on the grid of the fixed step `step`
    // (TimeGrid).
    RunSummary Run(double step, double stop, const Observer& observe = {});

  private:
    // Makes the matrix of derivative step `tau` the active one; returns
    // whether it had to be factorised.
    bool Factorise(double tau);
    std::size_t Newton(double time);  // returns the iterations
    double Velocity(std::size_t node) const;
    void MassHistory(double length);
    void Advance(double length);

    // A factorised matrix for one derivative step tau. Two are kept: the
    // grid's own, and one for the steps beside a break between grid points,
    // which take other lengths.
    struct Factorisation {
        double tau = 0.0;
        SparseMatrix matrix;
        std::unique_ptr<LinearSolver> solver;  // null until factorised
    };

    Network& network_;
    std::array<Factorisation, 2> factorisations_;
    Factorisation* active_ = nullptr;
    double mainTau_ = 0.0;         // the grid's
    std::vector<double> x_;        // the present solution
    std::vector<double> history_;  // by element: what a mass's or spring's past drives
    std::vector<double> hostRhs_, b_, ax_, residual_;
};

}  // namespace rovesk::simulate
