// The transient over the time points of a TimeGrid, the grid of a fixed step
// h with the breaks of the sources and the stop between, by the method of
// method.h. It starts from the netlist's initial state at t = 0: the node
// velocities and spring forces it gives (0 where it gives none), every
// displacement and every other unknown 0.
//
// A step's rule (method.h) gives tau and the predictions of every node's
// velocity and displacement, from which the host elements' companion models
// (elements.h) make their part of the step: a mass adds m/tau to its node's
// diagonal and (m/tau) times the predicted velocity to b; a spring adds k tau
// as a damper would and passes F0 + k (p1 - p2), its initial force and the
// predicted displacements, from its first node to its second. The entries of
// kind 2 are constant, so A changes only with tau: it is factorised once for
// the grid's step, and a second one serves the other steps. Each Newton
// iteration evaluates every component (kind 3) at the current solution x,
// forms the residual r = A x - b(x) and solves A dx = -r. When the step is
// done, every displacement becomes p + tau v, and the elements' forces follow
// from the new state, a spring's F0 + k (x1 - x2).
//
// Convergence is judged row by row, each equation against its own scale:
// row i is done when
//     |r_i| <= 1e-10 s_i + f_i,
// with s_i the largest magnitude among the row's terms (every A_ij x_j and
// every value that an element or component adds into b_i) and f_i a floor
// of 1e-14 in the row's own unit (N for a force balance, m/s for a velocity
// source's equation, the component's unit for its equations). A step takes
// at least one solve, so that the previous step's solution is never taken
// for the new one; it is done when every row is, after a solve.
//
// Every value is checked on its way: a right-hand side, a row's terms, a
// solution, a displacement or an element's force that is NaN or infinite
// stops the run with a SimulationError that names the equation, unknown,
// node or element, the step and the time.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/simulate/linear_solver.h"
#include "host/simulate/method.h"
#include "host/simulate/network.h"

namespace rovesk::simulate {

// The most steps that a run takes unless told otherwise, and the most that
// it may be told.
inline constexpr std::size_t kDefaultMaxSteps = 10'000'000;
inline constexpr std::size_t kMostMaxSteps = 2'147'483'647;

// The steps of the grid of a run from t = 0 to `stop` with the fixed step
// `step`: the last one ends at `stop`, and a stop within a millionth of a
// step past a grid point ends the step to that point. Throws SimulationError
// unless
// 0 < step <= stop and the count is at most maxSteps (itself at most
// kMostMaxSteps). Exact for every input: no count beyond the bound is ever
// made an integer.
std::size_t StepCount(double step, double stop, std::size_t maxSteps = kDefaultMaxSteps);

struct RunSummary {
    std::size_t steps = 0;
    std::size_t newtonIterations = 0;  // evaluation rounds over all steps
    std::size_t factorisations = 0;
    double endTime = 0.0;
};

// The points in time of a run: the grid k * step, every break of a source
// between them (sources.h) and the stop, which ends the last step. A break
// or the stop within a millionth of a step of a grid point is taken at that
// point, so that rounding makes no sliver of a step.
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
        bool last;              // whether `end` is the stop
    };

    // The elements must outlive the grid.
    TimeGrid(const std::vector<Element>& elements, double step, double stop);

    // The next step, or nothing after the one that ends at the stop.
    std::optional<Step> Next();

  private:
    double NextBreak(double after) const;
    double GridTime(std::size_t index) const noexcept;

    const std::vector<Element>& elements_;
    std::vector<std::size_t> sources_;  // elements whose waveform breaks
    double step_, stop_, snap_;
    double perSecond_ = 0.0;  // grid points per second, when the step is 1 / a whole number
    double time_ = 0.0;
    std::size_t gridIndex_ = 0;
    bool startsAtBreak_ = false;
    bool onGrid_ = true;  // whether time_ is grid point gridIndex_
    bool done_ = false;
    double nextBreak_ = 0.0;
};

// A point of the run that an observer sees.
struct TimePoint {
    double time = 0.0;
    std::size_t gridIndex = 0;  // of the grid point at or before `time`
    bool onGrid = true;         // t = 0, a grid point or the stop
    bool last = false;          // the stop
};

class Transient {
  public:
    // The network must outlive the transient.
    explicit Transient(Network& network);

    // The unknowns at the present state, in the network's numbering.
    std::span<const double> solution() const noexcept { return x_; }
    // The displacement of every node but the frame since t = 0 [m], by node
    // unknown.
    std::span<const double> displacement() const noexcept { return displacement_; }
    // The force of every host element at the present state [N], by element:
    // a mass's m dv/dt into the frame, the force that a spring or damper
    // passes from its first node to its second, a force source's value, and
    // the force that a velocity source drives into its first node.
    std::span<const double> elementForce() const noexcept { return force_; }

    // Where the present state lies, for messages: "at the start (t = 0)" or
    // "in step 3 at t = 0.003 s".
    std::string When() const;

    // Called at t = 0 and after every step, with the state in solution(),
    // displacement() and elementForce().
    using Observer = std::function<void(const TimePoint& point)>;

    // Runs from the initial state to `stop` on the grid of the fixed step
    // `step` (TimeGrid) by `method`, in at most maxSteps steps: the grid's,
    // which StepCount checks before the first, and those that the breaks add.
    RunSummary Run(double step, double stop, Method method, const Observer& observe = {},
                   std::size_t maxSteps = kDefaultMaxSteps);

  private:
    // A factorised matrix for one derivative step tau. Two are kept: the
    // grid's own, and one for the other steps (the first and those beside a
    // break, which are backward Euler steps or take other lengths).
    struct Factorisation {
        double tau = 0.0;
        SparseMatrix matrix;
        std::unique_ptr<LinearSolver> solver;  // null until factorised
    };

    Network& network_;
    std::array<Factorisation, 2> factorisations_;
    Factorisation* active_ = nullptr;
    double mainTau_ = 0.0;  // the grid's

    void Start();
    // Makes the matrix of `tau` the active one; returns whether it factorised.
    bool Factorise(double tau);
    void Predict(const StepRule& rule);
    std::size_t Newton();  // returns the iterations
    void CheckRow(std::size_t row) const;
    void Finish(const ElementStep& step);
    void CheckState() const;

    std::vector<double> x_;  // the present solution
    // By node unknown: the velocity of the step before the present one, the
    // displacement now and of the step before, and the predictions of the
    // step being made.
    std::vector<double> velocityBefore_, displacement_, displacementBefore_;
    std::vector<double> predictedVelocity_, predictedDisplacement_;
    std::vector<double> force_;  // by element
    std::vector<double> hostRhs_, hostScale_, b_, bScale_, ax_, axScale_, residual_;
    std::size_t stepIndex_ = 0;  // of the present state; 0 at the start
    double time_ = 0.0;
};

}  // namespace rovesk::simulate
