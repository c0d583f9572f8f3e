#include "host/simulate/transient.h"

#include <algorithm>
#include <cmath>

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

BackwardEuler::BackwardEuler(Network& network) : network_(network), solver_(MakeSparseLu()) {
    x_.assign(network.unknownCount(), 0.0);
}

void BackwardEuler::Factorise(double step) {
    const std::vector<MatrixEntry> entries = network_.Entries(step);
    matrix_ = SparseMatrix::FromEntries(network_.unknownCount(), entries);
    if (const std::optional<std::string> reason = solver_->Factorise(matrix_)) {
        throw SimulationError(
            "the network's equations are singular (" + *reason +
            "): look for a part that nothing ties to the frame, or for velocity sources and "
            "grounds that hold the same velocity twice");
    }
}

std::size_t BackwardEuler::Newton(double time) {
    const std::size_t n = x_.size();
    b_.resize(n);
    ax_.resize(n);
    residual_.resize(n);
    for (std::size_t iteration = 1;; ++iteration) {
        b_ = hostRhs_;
        network_.AddComponents(x_, b_);
        matrix_.Multiply(x_, ax_);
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
        solver_->Solve(residual_);
        for (std::size_t i = 0; i < n; ++i) {
            x_[i] -= residual_[i];
        }
    }
}

// What the step just made carries into the next: a mass's (m/h) v, a
// spring's force, which grows by k h (v1 - v2).
void BackwardEuler::Advance(double step) {
    const std::vector<Element>& elements = network_.netlist().elements;
    auto velocity = [this](std::size_t node) {
        const std::ptrdiff_t unknown = Network::NodeUnknown(node);
        return unknown == kFrame ? 0.0 : x_[static_cast<std::size_t>(unknown)];
    };
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        if (e.kind == ElementKind::kMass) {
            history_[i] = e.parameter / step * velocity(e.node1);
        } else if (e.kind == ElementKind::kSpring) {
            history_[i] += e.parameter * step * (velocity(e.node1) - velocity(e.node2));
        }
    }
}

RunSummary BackwardEuler::Run(double step, double stop, const Observer& observe) {
    if (!(step > 0.0) || !(stop >= 0.0) || !std::isfinite(stop / step)) {
        throw SimulationError("the step must be above zero and the stop time zero or more");
    }
    const auto steps = static_cast<std::size_t>(std::ceil(stop / step - 1e-9));
    Factorise(step);

    // Rest at t = 0.
    std::fill(x_.begin(), x_.end(), 0.0);
    history_.assign(network_.netlist().elements.size(), 0.0);
    hostRhs_.resize(x_.size());
    if (observe) {
        observe(0.0);
    }
    RunSummary summary;
    for (std::size_t stepIndex = 1; stepIndex <= steps; ++stepIndex) {
        const double time = static_cast<double>(stepIndex) * step;
        // Sources are read a millionth of a step late, so that a step time
        // that rounding puts just past a grid point still acts at that point.
        std::fill(hostRhs_.begin(), hostRhs_.end(), 0.0);
        network_.AddElements(time + 1e-6 * step, history_, hostRhs_);
        summary.newtonIterations += Newton(time);
        Advance(step);
        summary.steps = stepIndex;
        summary.endTime = time;
        if (observe) {
            observe(time);
        }
    }
    return summary;
}

}  // namespace rovesk::simulate
