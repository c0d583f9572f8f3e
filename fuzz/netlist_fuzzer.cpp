// Reads arbitrary bytes as a netlist and runs what reads as one for a few
// steps on the built library, with its measures. A run either ends with a
// netlist or simulation error or gives only finite values, and finite
// measures (a peak-to-peak may lie beyond the doubles): a run without an
// error that records a NaN or an infinity aborts with a message, and so
// does any other exception. Netlists that name a library other than $LIBRARY are only read,
// so that no input makes the fuzzer load a library of its choice.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "host/simulate/measures.h"
#include "host/simulate/netlist.h"
#include "host/simulate/run_inputs.h"
#include "host/simulate/simulator.h"

namespace {

void Require(bool condition, const char* invariant, const std::string& detail) {
    if (!condition) {
        std::fprintf(stderr, "simulator invariant violated: %s: %s\n", invariant, detail.c_str());
        std::abort();
    }
}

void RequireFinite(double time, std::span<const double> values,
                   const rovesk::simulate::Simulator& simulator) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            Require(false, "a run without an error records only finite values",
                    simulator.column(simulator.selectedColumn(i)) +
                        " at t = " + std::to_string(time) + " is " + std::to_string(values[i]));
        }
    }
}

// Runs the simulator from its present state and checks the measures.
void RunMeasured(rovesk::simulate::Simulator& simulator, const rovesk::simulate::Netlist& netlist,
                 const rovesk::simulate::RunOptions& options) {
    namespace simulate = rovesk::simulate;
    simulate::MeasureRun measures(netlist.measures,
                                  simulate::MeasureColumns(netlist, simulator.columns()));
    simulator.Run(
        options,
        [&simulator](double time, std::span<const double> values) {
            RequireFinite(time, values, simulator);
        },
        [&](const simulate::TimePoint& point) { measures.ObserveFrom(point.time, simulator); });
    RequireFinite(options.stop, simulator.Values(), simulator);
    const std::vector<std::optional<double>> results = measures.Results();
    for (std::size_t i = 0; i < results.size(); ++i) {
        Require(!results[i] || std::isfinite(*results[i]) ||
                    netlist.measures[i].kind == simulate::MeasureKind::kPeakToPeak,
                "a measure is finite", netlist.measures[i].name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace simulate = rovesk::simulate;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const simulate::Netlist netlist = simulate::ParseNetlist(text, "fuzz.net");
        for (const simulate::ComponentLine& line : netlist.components) {
            if (line.library != simulate::kCommandLineLibrary) {
                return 0;
            }
        }
        simulate::Simulator simulator(netlist, ROVESK_LIBRARY_PATH);
        // A bound on the steps that sources' breaks add, so that a pulse of a
        // tiny period ends the run with an error in good time.
        RunMeasured(simulator, netlist, {1e-3, 5e-3, simulate::Method::kBdf2, 1, 100'000});
        // Steps so small that masses give entries and histories near the top
        // of the doubles, where overflow must end the run with an error.
        RunMeasured(simulator, netlist,
                    {1e-300, 5e-300, simulate::Method::kBackwardEuler, 1, 100'000});
    } catch (const simulate::NetlistError&) {
    } catch (const simulate::SimulationError&) {
    }
    return 0;
}
