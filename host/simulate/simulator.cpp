#include "host/simulate/simulator.h"

#include <cmath>

#include "host/simulate/text.h"

namespace rovesk::simulate {

Simulator::Simulator(const Netlist& netlist, const std::string& library)
    : netlist_(netlist),
      components_(netlist, library),
      network_(netlist, components_),
      method_(network_) {
    for (std::size_t node = 1; node < netlist.nodeNames.size(); ++node) {
        columns_.push_back("v(" + netlist.nodeNames[node] + ")");
    }
    for (std::size_t i = 0; i < netlist.elements.size(); ++i) {
        if (network_.sourceUnknown(i) != kFrame) {
            columns_.push_back(netlist.elements[i].name + ".F");
        }
    }
    for (std::size_t c = 0; c < components_.size(); ++c) {
        for (const std::string& output : components_.outputs(c)) {
            columns_.push_back(components_.name(c) + "." + output);
        }
    }
}

Simulator::~Simulator() = default;

std::vector<double> Simulator::Values() {
    const std::span<const double> x = method_.solution();
    std::vector<double> values(x.begin(),
                               x.begin() + static_cast<std::ptrdiff_t>(nodeUnknownCount()));
    for (std::size_t i = 0; i < netlist_.elements.size(); ++i) {
        if (const std::ptrdiff_t unknown = network_.sourceUnknown(i); unknown != kFrame) {
            values.push_back(x[static_cast<std::size_t>(unknown)]);
        }
    }
    for (std::size_t c = 0; c < components_.size(); ++c) {
        const std::vector<std::string>& outputs = components_.outputs(c);
        for (std::size_t output = 0; output < outputs.size(); ++output) {
            const double value = components_.Output(c, output);
            if (!std::isfinite(value)) {
                throw SimulationError(InstanceText(components_.line(c)) + " gives " +
                                      FormatValue(value) + " for its output " +
                                      Quoted(outputs[output]) + " (call kind 6) " + method_.When());
            }
            values.push_back(value);
        }
    }
    return values;
}

RunSummary Simulator::Run(double step, double stop, const Recorder& record, std::size_t maxSteps) {
    BackwardEuler::Observer observe;
    if (record) {
        observe = [this, &record](double time) { record(time, Values()); };
    }
    return method_.Run(step, stop, observe, maxSteps);
}

}  // namespace rovesk::simulate
