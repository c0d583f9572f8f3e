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
        const bool source = e.kind == ElementKind::kForce || e.kind == ElementKind::kVelocity;
        if (source && e.waveform.shape() != Waveform::Shape::kConstant) {
            sources_.push_back(i);
        }
    }
    nextBreak_ = NextBreak(snap_);
}

double TimeGrid::NextBreak(double after) const {
    double next = std::numeric_limits<double>::infinity();
    for (const std::size_t i : sources_) {
        next = std::min(next, elements_[i].waveform.NextBreak(after));
    }
    return next;
}

std::optional<TimeGrid::Step> TimeGrid::Next() {
    if (!(time_ < stop_)) {
        return std::nullopt;
    }
    Step next{time_,          static_cast<double>(gridIndex_ + 1) * step_,
              gridIndex_ + 1, true,
              startsAtBreak_, step_};
    bool gridStep = onGrid_;
    if (next.end >= stop_ - snap_) {
        gridStep = gridStep && next.end == stop_;
        next.end = stop_;
    }
    if (nextBreak_ < next.end - snap_) {
        next.end = nextBreak_;
        next.gridIndex = gridIndex_;
        next.onGrid = false;
        gridStep = false;
    }
    // The difference of two grid points is the step give or take rounding,
    // which would make a matrix of its own.
    if (!gridStep) {
        next.length = next.end - next.start;
    }
    onGrid_ = next.onGrid;
    startsAtBreak_ = nextBreak_ <= next.end + snap_;
    if (startsAtBreak_) {
        nextBreak_ = NextBreak(next.end + snap_);
    }
    gridIndex_ = next.gridIndex;
    time_ = next.end;
    return next;
}

BackwardEuler::BackwardEuler(Network& network) : network_(network) {
    x_.assign(network.unknownCount(), 0.0);
}

std::string BackwardEuler::When() const {
    if (stepIndex_ == 0) {
        return "at rest (t = 0)";
    }
    return "in step " + std::to_string(stepIndex_) + " at t = " + FormatValue(time_) + " s";
}

bool BackwardEuler::Factorise(double tau) {
    Factorisation& f = factorisations_[tau == mainTau_ ? 0 : 1];
    active_ = &f;
    if (f.solver && f.tau == tau) {
        return false;
    }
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
void BackwardEuler::CheckRow(std::size_t row) const {
    const char* what = nullptr;
    double value = 0.0;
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

std::size_t BackwardEuler::Newton() {
    const std::size_t n = x_.size();
    residual_.resize(n);
    ax_.resize(n);
    axScale_.resize(n);
    for (std::size_t iteration = 1;; ++iteration) {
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
            const double tolerance =
                kRelativeTolerance * std::max(bScale_[i], axScale_[i]) + kFloor;
            const double ratio = std::abs(residual_[i]) / tolerance;
            if (ratio > worstRatio) {
                worstRatio = ratio;
                worst = i;
            }
        }
        if (iteration > 1 && worstRatio <= 1.0) {
            return iteration;
        }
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

double BackwardEuler::Velocity(std::size_t node) const {
    const std::ptrdiff_t unknown = Network::NodeUnknown(node);
    return unknown == kFrame ? 0.0 : x_[static_cast<std::size_t>(unknown)];
}

// What a mass's past drives in a step of `length`: (m / length) v.
void BackwardEuler::MassHistory(double length) {
    const std::vector<Element>& elements = network_.netlist().elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].kind == ElementKind::kMass) {
            history_[i] = elements[i].parameter / length * Velocity(elements[i].node1);
        }
    }
}

// What the step of `length` just made carries into the next: a spring's
// force grows by k length (v1 - v2).
void BackwardEuler::Advance(double length) {
    const std::vector<Element>& elements = network_.netlist().elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        if (e.kind == ElementKind::kSpring) {
            history_[i] += e.parameter * length * (Velocity(e.node1) - Velocity(e.node2));
        }
    }
}

RunSummary BackwardEuler::Run(double step, double stop, const Observer& observe,
                              std::size_t maxSteps) {
    StepCount(step, stop, maxSteps);
    maxSteps = std::min(maxSteps, kMostMaxSteps);
    stepIndex_ = 0;
    time_ = 0.0;
    // Rest at t = 0.
    std::fill(x_.begin(), x_.end(), 0.0);
    history_.assign(network_.netlist().elements.size(), 0.0);
    hostRhs_.resize(x_.size());
    hostScale_.resize(x_.size());
    if (observe) {
        observe(0.0);
    }
    RunSummary summary;
    mainTau_ = step;
    TimeGrid grid(network_.netlist().elements, step, stop);
    while (const std::optional<TimeGrid::Step> next = grid.Next()) {
        if (summary.steps == maxSteps) {
            throw SimulationError("the run needs more than " + std::to_string(maxSteps) +
                                  " steps, the grid's with those that the sources' breaks add "
                                  "(reached at t = " +
                                  FormatValue(time_) + " s); --max-steps raises the bound");
        }
        const double length = next->length;
        stepIndex_ = summary.steps + 1;
        time_ = next->end;
        if (Factorise(length)) {
            ++summary.factorisations;
        }
        MassHistory(length);
        std::fill(hostRhs_.begin(), hostRhs_.end(), 0.0);
        std::fill(hostScale_.begin(), hostScale_.end(), 0.0);
        network_.AddElements(next->start, next->end, history_, hostRhs_, hostScale_);
        summary.newtonIterations += Newton();
        Advance(length);
        ++summary.steps;
        summary.endTime = next->end;
        if (observe) {
            observe(next->end);
        }
    }
    return summary;
}

}  // namespace rovesk::simulate
