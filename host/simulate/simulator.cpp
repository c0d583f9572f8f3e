#include "host/simulate/simulator.h"

#include <cmath>
#include <numeric>

#include "host/simulate/text.h"

namespace rovesk::simulate {

std::string UnitOf(const std::string& description) {
    const std::size_t open = description.find('[');
    const std::size_t close = description.find(']', open);
    if (open == std::string::npos || close == std::string::npos) {
        return "";
    }
    return description.substr(open + 1, close - open - 1);
}

Simulator::Simulator(const Netlist& netlist, const std::string& library)
    : netlist_(netlist),
      components_(netlist, library),
      network_(netlist, components_),
      transient_(network_) {
    const std::size_t nodes = netlist.nodeNames.size();
    for (std::size_t node = 1; node < nodes; ++node) {
        Add("v(" + netlist.nodeNames[node] + ")", "m/s", {Quantity::kVelocity, node - 1, 0});
    }
    for (std::size_t node = 1; node < nodes; ++node) {
        Add("x(" + netlist.nodeNames[node] + ")", "m", {Quantity::kDisplacement, node - 1, 0});
    }
    for (std::size_t i = 0; i < netlist.elements.size(); ++i) {
        Add(netlist.elements[i].name + ".F", "N", {Quantity::kElementForce, i, 0});
    }
    for (std::size_t c = 0; c < components_.size(); ++c) {
        const std::vector<std::string>& outputs = components_.outputs(c);
        for (std::size_t output = 0; output < outputs.size(); ++output) {
            Add(components_.name(c) + "." + outputs[output],
                UnitOf(components_.outputDescriptions(c)[output]), {Quantity::kOutput, c, output});
        }
    }
    selected_.resize(columns_.size());
    std::iota(selected_.begin(), selected_.end(), std::size_t{0});
}

Simulator::~Simulator() = default;

void Simulator::Add(std::string name, std::string unit, Column column) {
    columns_.push_back(std::move(name));
    units_.push_back(std::move(unit));
    quantities_.push_back(column);
}

void Simulator::Select(std::vector<std::size_t> columns) {
    selected_ = std::move(columns);
}

std::vector<double> Simulator::Values() {
    std::vector<double> values;
    Values(values);
    return values;
}

void Simulator::Values(std::vector<double>& values) {
    values.resize(selected_.size());
    const std::span<const double> x = transient_.solution();
    const std::span<const double> displacement = transient_.displacement();
    const std::span<const double> force = transient_.elementForce();
    for (std::size_t i = 0; i < selected_.size(); ++i) {
        const Column& column = quantities_[selected_[i]];
        switch (column.quantity) {
            case Quantity::kVelocity:
                values[i] = x[column.index];
                break;
            case Quantity::kDisplacement:
                values[i] = displacement[column.index];
                break;
            case Quantity::kElementForce:
                values[i] = force[column.index];
                break;
            case Quantity::kOutput: {
                // The checker refuses an output that is not finite; its
                // finding gains the step and the time.
                double value = 0.0;
                try {
                    value = components_.Output(column.index, column.output);
                } catch (const SimulationError& error) {
                    throw SimulationError(std::string(error.what()) + " " + transient_.When());
                }
                values[i] = value;
                break;
            }
        }
    }
}

RunSummary Simulator::Run(const RunOptions& options, const Recorder& record,
                          const Progress& progress) {
    const std::size_t every = options.every == 0 ? 1 : options.every;
    Transient::Observer observe;
    if (record || progress) {
        observe = [&](const TimePoint& point) {
            if (progress) {
                progress(point);
            }
            const bool recorded =
                point.last || every == 1 || (point.onGrid && point.gridIndex % every == 0);
            if (record && recorded) {
                Values(values_);
                record(point.time, values_);
            }
        };
    }
    return transient_.Run(options.step, options.stop, options.method, observe, options.maxSteps);
}

}  // namespace rovesk::simulate
