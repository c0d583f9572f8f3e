/*
 * Steps the network's equations A x = b(x) from t = 0 to the stop. Run checks its arguments with
 * StepCount, sets the initial state with Start, then draws steps from a TimeGrid until it gives
 * none. Each step passes in a fixed order through Factorise, Predict, Newton and Finish: Newton
 * reads the matrix that Factorise made active, and Finish needs both the predictions and the
 * solved x_. The member vectors carry the state from step to step, with stepIndex_ and time_
 * beside them so that errors can tell where they arose.
 */
#include "host/simulate/transient.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/simulate/text.h"
#include "support/truncation.h"

namespace rovesk::simulate {
namespace {

constexpr std::size_t kMaxNewtonIterations = 20;
constexpr double kRelativeTolerance = 1e-10;
// Keeps the tolerance above zero for a row whose terms are all 0, so that the ratio in Newton
// never divides by zero.
constexpr double kFloor = 1e-14;  // in the unit of the row

const char* UnitOf(Equation equation) {
    switch (equation) {
        case Equation::kForceBalance:
            return " N";
        case Equation::kVelocitySource:
            return " m/s";
        case Equation::kComponent:
            break;
    }
    return "";
}

}  // namespace

std::size_t StepCount(double step, double stop, std::size_t maxSteps) {
    // The negated comparisons also reject NaN, for which every ordering is false.
    if (!(step > 0.0) || !(stop > 0.0) || !std::isfinite(stop)) {
        throw SimulationError("the step and the stop time must be above zero, got the step " +
                              FormatValue(step) + " s and the stop time " + FormatValue(stop) +
                              " s");
    }
    if (step > stop) {
        throw SimulationError("the step " + FormatValue(step) + " s exceeds the stop time " +
                              FormatValue(stop) + " s");
    }
    maxSteps = std::min(maxSteps, kMostMaxSteps);
    // stop / step >= 1 since step <= stop; it may be infinite.
    const double steps = std::ceil(stop / step - TimeGrid::kSnap);
    // Compared as a double, so an infinite count fails here and never reaches the conversion
    // below. With the snap taken off, a stop at 10.0000005 steps counts as 10, one at 10.1 as 11.
    if (!(steps <= static_cast<double>(maxSteps))) {
        throw SimulationError("the stop time " + FormatValue(stop) + " s at the step " +
                              FormatValue(step) + " s takes " + FormatValue(steps) +
                              " steps, more than the bound of " + std::to_string(maxSteps) +
                              " (--max-steps raises it)");
    }
    return static_cast<std::size_t>(std::max(1, TruncateToInt32(steps)));
}

TimeGrid::TimeGrid(const std::vector<Element>& elements, double step, double stop)
    : elements_(elements), step_(step), stop_(stop), snap_(kSnap * step) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        // A constant source never breaks, so NextBreak need not ask it.
        if (IsSource(e.kind) && e.waveform.shape() != Waveform::Shape::kConstant) {
            sources_.push_back(i);
        }
    }
    // The search starts at snap_, past t = 0, since the first step begins there anyway.
    nextBreak_ = NextBreak(snap_);
    done_ = !(stop > 0.0);
    // For a step of 1/R (1 ms, 20 us), the point k / R is the double nearest
    // to the decimal time, where k * step may lie an ulp beside it (0.009 as
    // 0.009000000000000001).
    const double perSecond = std::round(1.0 / step);
    // The step must be exactly the double 1 / R: 0.001 gives R = 1000 and passes, while 0.0003
    // rounds to R = 3333, whose inverse differs, and keeps k * step.
    if (perSecond >= 1.0 && perSecond < 0x1p53 && 1.0 / perSecond == step) {
        perSecond_ = perSecond;
    }
}

// Each point is computed from its index, not by adding steps up, so rounding does not build up
// over a long run.
double TimeGrid::GridTime(std::size_t index) const noexcept {
    const auto k = static_cast<double>(index);
    return perSecond_ > 0.0 ? k / perSecond_ : k * step_;
}

double TimeGrid::NextBreak(double after) const {
    // Stays infinite when no source has a break left, and the comparisons in Next then never cut a
    // step.
    double next = std::numeric_limits<double>::infinity();
    for (const std::size_t i : sources_) {
        next = std::min(next, elements_[i].waveform.NextBreak(after));
    }
    return next;
}

std::optional<TimeGrid::Step> TimeGrid::Next() {
    if (done_) {
        return std::nullopt;
    }
    // Starts out as a full step to the next grid point, which the stop and then a break may
    // shorten. The break is tested after the stop, so that one before the stop takes back last.
    Step next{time_, GridTime(gridIndex_ + 1), gridIndex_ + 1, true, startsAtBreak_, step_, false};
    // The length is exactly step_ just when both ends are grid points; this covers the start, and
    // the cases below clear it for the end.
    bool gridStep = onGrid_;
    if (next.end >= stop_ - snap_) {
        // A stop within a millionth of a step of the grid point is that
        // point; else the last step is cut short at the stop.
        next.last = true;
        // With a step of 1 ms and a stop at 2.5 ms, the third step would end at 3 ms; it ends at
        // 2.5 ms and is 0.5 ms long.
        if (next.end > stop_ + snap_) {
            next.end = stop_;
            gridStep = false;
        }
    }
    // A break at 1.4 ms splits the step from 1 to 2 ms: this one ends at 1.4 ms with the grid
    // index still 1, and the next runs 0.6 ms to grid point 2.
    if (nextBreak_ < next.end - snap_) {
        next.end = nextBreak_;
        next.gridIndex = gridIndex_;
        next.onGrid = false;
        next.last = false;
        gridStep = false;
    }
    // The difference of two grid points is the step give or take rounding,
    // which would make a matrix of its own.
    if (!gridStep) {
        next.length = next.end - next.start;
    }
    onGrid_ = next.onGrid;
    // A break within the snap of the end counts as lying at the end. The search then moves past
    // the snap, so that the same break is not met twice.
    startsAtBreak_ = nextBreak_ <= next.end + snap_;
    if (startsAtBreak_) {
        nextBreak_ = NextBreak(next.end + snap_);
    }
    gridIndex_ = next.gridIndex;
    time_ = next.end;
    done_ = next.last;
    return next;
}

Transient::Transient(Network& network) : network_(network) {
    x_.assign(network.unknownCount(), 0.0);
}

std::string Transient::When() const {
    if (stepIndex_ == 0) {
        return "at the start (t = 0)";
    }
    return "in step " + std::to_string(stepIndex_) + " at t = " + FormatValue(time_) + " s";
}

bool Transient::Factorise(double tau) {
    // Exact comparison works because mainTau_ comes from the same RuleFor, and a step between grid
    // points has exactly the length step_. Any other tau shares the second slot and replaces what
    // it held.
    Factorisation& f = factorisations_[tau == mainTau_ ? 0 : 1];
    active_ = &f;
    if (f.solver && f.tau == tau) {
        return false;
    }
    // Emptied before the matrix changes, so that a throw below leaves a null solver and not an old
    // factorisation beside a new matrix.
    f.solver.reset();
    f.matrix = network_.Matrix(tau);
    std::unique_ptr<LinearSolver> solver = MakeLinearSolver();
    if (const std::optional<std::size_t> column = solver->Factorise(f.matrix)) {
        throw SimulationError(
            "the network's equations are singular: the factorisation finds no pivot for " +
            network_.UnknownName(*column) +
            "; look for velocity sources and grounds that hold the same velocity twice, or for "
            "a part that only a component ties to the frame");
    }
    f.solver = std::move(solver);
    f.tau = tau;
    return true;
}

// A row whose right-hand side or terms are no longer finite stops the run.
void Transient::CheckRow(std::size_t row) const {
    const char* what = nullptr;
    double value = 0.0;
    // Newton calls this for a row whose residual is not finite; the right-hand side is tested
    // first and so named when both sides have failed.
    if (!std::isfinite(b_[row]) || !std::isfinite(bScale_[row])) {
        what = "its right-hand side";
        value = std::isfinite(b_[row]) ? bScale_[row] : b_[row];
    } else if (!std::isfinite(ax_[row]) || !std::isfinite(axScale_[row])) {
        what = "its terms A x";
        value = std::isfinite(ax_[row]) ? axScale_[row] : ax_[row];
    } else {
        return;
    }
    throw SimulationError(network_.EquationName(row) + ": " + what + " reach " +
                          FormatValue(value) + " " + When());
}

// Solves the step in place: x_ enters as the solution of the step before, which serves as the
// first guess, and leaves as the new one. Factorise must have set active_, and Run must have
// filled hostRhs_ and hostScale_.
std::size_t Transient::Newton() {
    const std::size_t n = x_.size();
    residual_.resize(n);
    ax_.resize(n);
    axScale_.resize(n);
    for (std::size_t iteration = 1;; ++iteration) {
        // The host elements' part does not depend on x_ within a step, so it is copied afresh each
        // round and the components add theirs on top.
        b_ = hostRhs_;
        bScale_ = hostScale_;
        try {
            network_.AddComponents(x_, b_, bScale_);
        } catch (const SimulationError& error) {
            throw SimulationError(std::string(error.what()) + " " + When());
        }
        active_->matrix.Multiply(x_, ax_, axScale_);
        // The row furthest beyond its tolerance, by the ratio of its residual
        // to that tolerance.
        double worstRatio = 0.0;
        std::size_t worst = 0;
        for (std::size_t i = 0; i < n; ++i) {
            residual_[i] = ax_[i] - b_[i];
            if (!std::isfinite(residual_[i])) {
                CheckRow(i);
            }
            // With a largest term of 100 N the row may be off by about 1e-8 N.
            const double tolerance =
                kRelativeTolerance * std::max(bScale_[i], axScale_[i]) + kFloor;
            const double ratio = std::abs(residual_[i]) / tolerance;
            if (ratio > worstRatio) {
                worstRatio = ratio;
                worst = i;
            }
        }
        // The first round judges the old solution, so it never ends the step; a network without
        // components usually solves once and returns 2.
        if (iteration > 1 && worstRatio <= 1.0) {
            return iteration;
        }
        // Round 21 still evaluates the result of the twentieth solve before giving up. It throws
        // ahead of Solve, while residual_ still holds the residuals to report.
        if (iteration > kMaxNewtonIterations) {
            const Equation equation = network_.equation(worst);
            throw SimulationError(
                "Newton iterations do not converge " + When() + ": after " +
                std::to_string(kMaxNewtonIterations) + " solves the residual of " +
                network_.EquationName(worst) + " is " + FormatValue(residual_[worst]) +
                UnitOf(equation) + ", its tolerance " +
                FormatValue(kRelativeTolerance * std::max(bScale_[worst], axScale_[worst]) +
                            kFloor) +
                UnitOf(equation));
        }
        // Solve overwrites the residual r with the solution of A d = r, which is then subtracted
        // from x_.
        active_->solver->Solve(residual_);
        for (std::size_t i = 0; i < n; ++i) {
            x_[i] -= residual_[i];
            if (!std::isfinite(x_[i])) {
                throw SimulationError("the solve gives " + FormatValue(x_[i]) + " for " +
                                      network_.UnknownName(i) + " " + When());
            }
        }
    }
}

// The state at t = 0: the netlist's initial velocities and spring forces.
void Transient::Start() {
    const Netlist& netlist = network_.netlist();
    const std::size_t nodes = network_.nodeUnknownCount();
    // Clears what an earlier Run left, so that the same object can run again.
    std::fill(x_.begin(), x_.end(), 0.0);
    // Node 0 is the frame and has no unknown, hence the start at 1 and the shift by one.
    for (std::size_t node = 1; node < netlist.initialVelocity.size(); ++node) {
        x_[node - 1] = netlist.initialVelocity[node];
    }
    velocityBefore_.assign(nodes, 0.0);
    displacement_.assign(nodes, 0.0);
    displacementBefore_.assign(nodes, 0.0);
    predictedVelocity_.assign(nodes, 0.0);
    predictedDisplacement_.assign(nodes, 0.0);
    force_.resize(netlist.elements.size());
    hostRhs_.resize(x_.size());
    hostScale_.resize(x_.size());
    network_.elements().ForcesAtStart(x_, force_);
    CheckState();
}

// The predictions of the step (what the masses' and springs' past drives
// follows from them, elements.h); the present state becomes the state
// before.
void Transient::Predict(const StepRule& rule) {
    // Covers the node velocities at the front of x_; the unknowns behind them get no prediction.
    // Both predictions must read the older values before these are overwritten.
    for (std::size_t i = 0; i < predictedVelocity_.size(); ++i) {
        predictedVelocity_[i] = rule.Predict(x_[i], velocityBefore_[i]);
        predictedDisplacement_[i] = rule.Predict(displacement_[i], displacementBefore_[i]);
        velocityBefore_[i] = x_[i];
    }
    // After the swap displacement_ holds outdated values until Finish writes every entry anew.
    displacementBefore_.swap(displacement_);
}

// The displacements and element forces at the end of the step just solved.
void Transient::Finish(const ElementStep& step) {
    for (std::size_t i = 0; i < displacement_.size(); ++i) {
        // A prediction of 0.002 m with tau = 1 ms and a solved velocity of 3 m/s gives 0.005 m.
        displacement_[i] = predictedDisplacement_[i] + step.tau * x_[i];
    }
    network_.elements().ForcesAfter(step, x_, displacement_, force_);
    CheckState();
}

// A displacement or element force that is no longer finite stops the run.
void Transient::CheckState() const {
    const Netlist& netlist = network_.netlist();
    for (std::size_t i = 0; i < displacement_.size(); ++i) {
        if (!std::isfinite(displacement_[i])) {
            throw SimulationError("the displacement of node " + Quoted(netlist.nodeNames[i + 1]) +
                                  " reaches " + FormatValue(displacement_[i]) + " " + When());
        }
    }
    for (std::size_t i = 0; i < force_.size(); ++i) {
        if (!std::isfinite(force_[i])) {
            const Element& e = netlist.elements[i];
            throw SimulationError("the force of " + Quoted(e.name) + " (line " +
                                  std::to_string(e.at.line) + ") reaches " +
                                  FormatValue(force_[i]) + " " + When());
        }
    }
}

RunSummary Transient::Run(double step, double stop, Method method, const Observer& observe,
                          std::size_t maxSteps) {
    // Called for its checks alone, before any state changes; the count itself is not used.
    StepCount(step, stop, maxSteps);
    maxSteps = std::min(maxSteps, kMostMaxSteps);
    // Set before Start, whose check of the state may throw with When() in its message.
    stepIndex_ = 0;
    time_ = 0.0;
    Start();
    if (observe) {
        observe({0.0, 0, true, false});
    }
    RunSummary summary;
    // The tau of a grid step that follows another of equal length, the case for which the first
    // slot is kept.
    mainTau_ = RuleFor(method, step, step).tau;
    TimeGrid grid(network_.netlist().elements, step, stop);
    double previous = 0.0;  // the length of the step before; 0: none to build on
    while (const std::optional<TimeGrid::Step> next = grid.Next()) {
        // StepCount bounded the grid's steps alone; breaks add more, so the bound is tested again
        // before each step.
        if (summary.steps == maxSteps) {
            throw SimulationError("the run needs more than " + std::to_string(maxSteps) +
                                  " steps, the grid's with those that the sources' breaks add "
                                  "(reached at t = " +
                                  FormatValue(time_) + " s); --max-steps raises the bound");
        }
        const double length = next->length;
        // Moved on before the solve, so that an error names the step being made and not the last
        // finished one.
        stepIndex_ = summary.steps + 1;
        time_ = next->end;
        // A length of 0 tells the rule to use no earlier step, as after a break, where the past no
        // longer foretells the slope.
        const StepRule rule = RuleFor(method, length, next->startsAtBreak ? 0.0 : previous);
        if (Factorise(rule.tau)) {
            ++summary.factorisations;
        }
        Predict(rule);
        const ElementStep elementStep{next->start, next->end, rule.tau, predictedVelocity_,
                                      predictedDisplacement_};
        // AddElements adds into these rows and raises their scales, so both must start from zero
        // in each step.
        std::fill(hostRhs_.begin(), hostRhs_.end(), 0.0);
        std::fill(hostScale_.begin(), hostScale_.end(), 0.0);
        // The masses' and springs' past from the predictions, in the same
        // walk over the elements as the sources.
        network_.AddElements(elementStep, hostRhs_, hostScale_);
        summary.newtonIterations += Newton();
        Finish(elementStep);
        previous = length;
        ++summary.steps;
        summary.endTime = next->end;
        if (observe) {
            // Called after Finish, so that the observer sees velocities, displacements and forces
            // of the same time.
            observe({next->end, next->gridIndex, next->onGrid, next->last});
        }
    }
    return summary;
}

}  // namespace rovesk::simulate
