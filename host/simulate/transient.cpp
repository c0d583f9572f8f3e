#include "host/simulate/transient.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rovesk::simulate {
namespace {

constexpr std::size_t kMaxNewtonIterations = 20;
constexpr double kRelativeTolerance = 1e-10;
constexpr double kAbsoluteTolerance = 1e-13;

double MaxMagnitude(std::span<const double> values) {
    double largest = 0.0;
    for (const double value : values) {
        largest = std::max(largest, std::abs(value));
    }
    return largest;
}

}  // namespace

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

bool BackwardEuler::Factorise(double tau) {
    Factorisation& f = factorisations_[tau == mainTau_ ? 0 : 1];
    active_ = &f;
    if (f.solver && f.tau == tau) {
        return false;
    }
    f.solver.reset();
    const std::vector<MatrixEntry> entries = network_.Entries(tau);
    f.matrix = SparseMatrix::FromEntries(network_.unknownCount(), entries);
    std::unique_ptr<LinearSolver> solver = MakeLinearSolver();
    if (const std::optional<std::string> reason = solver->Factorise(f.matrix)) {
        throw SimulationError(
            "the network's equations are singular (" + *reason +
            "): look for a part that nothing ties to the frame, or for velocity sources and "
            "grounds that hold the same velocity twice");
    }
    f.solver = std::move(solver);
    f.tau = tau;
    return true;
}

std::size_t BackwardEuler::Newton(double time) {
    const std::size_t n = x_.size();
    b_.resize(n);
    ax_.resize(n);
    residual_.resize(n);
    for (std::size_t iteration = 1;; ++iteration) {
        b_ = hostRhs_;
        network_.AddComponents(x_, b_);
        active_->matrix.Multiply(x_, ax_);
        for (std::size_t i = 0; i < n; ++i) {
            residual_[i] = ax_[i] - b_[i];
        }
        const double scale = std::max(MaxMagnitude(b_), MaxMagnitude(ax_));
        const double size = MaxMagnitude(residual_);
        if (size <= kRelativeTolerance * scale + kAbsoluteTolerance) {
            return iteration;
        }
        if (iteration == kMaxNewtonIterations || !std::isfinite(size)) {
            throw SimulationError(
                "Newton iterations do not converge at t = " + std::to_string(time) +
                " s (residual " + std::to_string(size) + ")");
        }
        active_->solver->Solve(residual_);
        for (std::size_t i = 0; i < n; ++i) {
            x_[i] -= residual_[i];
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

RunSummary BackwardEuler::Run(double step, double stop, const Observer& observe) {
    if (!(step > 0.0) || !(stop >= 0.0) || !std::isfinite(stop / step)) {
        throw SimulationError("the step must be above zero and the stop time zero or more");
    }
    // Rest at t = 0.
    std::fill(x_.begin(), x_.end(), 0.0);
    history_.assign(network_.netlist().elements.size(), 0.0);
    hostRhs_.resize(x_.size());
    if (observe) {
        observe(0.0);
    }
    RunSummary summary;
    mainTau_ = step;
    TimeGrid grid(network_.netlist().elements, step, stop);
    while (const std::optional<TimeGrid::Step> next = grid.Next()) {
        const double length = next->length;
        if (Factorise(length)) {
            ++summary.factorisations;
        }
        MassHistory(length);
        std::fill(hostRhs_.begin(), hostRhs_.end(), 0.0);
        network_.AddElements(next->start, next->end, history_, hostRhs_);
        summary.newtonIterations += Newton(next->end);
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
