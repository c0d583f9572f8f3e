// Reads arbitrary bytes as a netlist and runs what reads as one for a few
// steps on the built library. A run either ends with a netlist or
// simulation error or gives only finite values: a run without an error that
// records a NaN or an infinity aborts with a message, and so does any other
// exception. Netlists that name a library other than $LIBRARY are only read,
// so that no input makes the fuzzer load a library of its choice.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "host/simulate/netlist.h"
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
        const auto record = [&simulator](double time, std::span<const double> values) {
            RequireFinite(time, values, simulator);
        };
        // A bound on the steps that sources' breaks add, so that a pulse of a
        // tiny period ends the run with an error in good time.
        simulator.Run({1e-3, 5e-3, simulate::Method::kBdf2, 1, 100'000}, record);
        RequireFinite(5e-3, simulator.Values(), simulator);
        // Steps so small that masses give entries and histories near the top
        // of the doubles, where overflow must end the run with an error.
        simulator.Run({1e-300, 5e-300, simulate::Method::kBackwardEuler, 1, 100'000}, record);
        RequireFinite(5e-300, simulator.Values(), simulator);
    } catch (const simulate::NetlistError&) {
    } catch (const simulate::SimulationError&) {
    }
    return 0;
}
