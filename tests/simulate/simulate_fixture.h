// Runs netlists through the simulator on the built Rovesk library, loaded by
// path as the simulator host loads it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulate/netlist.h"
#include "host/simulate/simulator.h"

namespace rovesk::test {

inline const std::string kLibraryPath = ROVESK_LIBRARY_PATH;

// The fake component of fake_component.cpp with fault `fault`.
inline std::string FakeLibrary(int fault) {
    return std::string(FAKE_LIBRARY_DIR) + "/fake_simulated_" + std::to_string(fault) +
           FAKE_LIBRARY_SUFFIX;
}

// Every recorded quantity of a run, by column name, at every time.
struct Trace {
    std::vector<double> time;
    std::map<std::string, std::vector<double>> values;
    std::vector<simulate::ComponentMessage> messages;
    simulate::RunSummary summary;
    bool locksCounted = false;

    const std::vector<double>& operator[](const std::string& column) const {
        const auto found = values.find(column);
        if (found == values.end()) {
            throw std::runtime_error("no column " + column);
        }
        return found->second;
    }
};

inline Trace Simulate(std::string_view netlistText, const simulate::RunOptions& options,
                      const std::string& library = kLibraryPath) {
    const simulate::Netlist netlist = simulate::ParseNetlist(netlistText, "test.net");
    simulate::Simulator simulator(netlist, library);
    Trace trace;
    const std::vector<std::string> columns = simulator.columns();
    trace.summary = simulator.Run(options, [&](double time, std::span<const double> values) {
        trace.time.push_back(time);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            trace.values[columns[i]].push_back(values[i]);
        }
    });
    trace.messages = simulator.messages();
    trace.locksCounted = simulator.locksCounted();
    return trace;
}

inline Trace Simulate(std::string_view netlistText, double step, double stop,
                      const std::string& library = kLibraryPath) {
    return Simulate(netlistText, simulate::RunOptions{step, stop}, library);
}

}  // namespace rovesk::test
