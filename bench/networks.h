// The networks the benchmarks run, as netlist text for `$LIBRARY`, and the
// matrix the simulator assembles for them.
#pragma once

#include <cstddef>
#include <string>

#include "host/simulate/components.h"
#include "host/simulate/linear_solver.h"
#include "host/simulate/netlist.h"
#include "host/simulate/network.h"

namespace rovesk::bench {

// count cells, each a mass on a spring and a damper held by its own ground
// instance, with a force step on the mass: count independent 3 x 3 blocks.
inline std::string CellNetwork(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string k = std::to_string(i);
        const std::string mass = std::to_string(2 * i + 1);
        const std::string held = std::to_string(2 * i + 2);
        text += "mass M" + k + " " + mass + " 1\n";
        text += "spring K" + k + " " + mass + " " + held + " 100\n";
        text += "damper D" + k + " " + mass + " " + held + " 2\n";
        text += "component G" + k + " $LIBRARY GND=" + held + " Nul=0\n";
        text += "force P" + k + " " + mass + " 0 step 10 0\n";
    }
    return text;
}

// count masses in a line, each joined to the next by a spring and a damper,
// the last held by one ground instance and a force step on the first: one
// band that couples every unknown to the ground's force.
inline std::string ChainNetwork(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string k = std::to_string(i);
        const std::string node = std::to_string(i + 1);
        const std::string next = std::to_string(i + 2);
        text += "mass M" + k + " " + node + " 1\n";
        text += "spring K" + k + " " + node + " " + next + " 100\n";
        text += "damper D" + k + " " + node + " " + next + " 2\n";
    }
    text += "component G $LIBRARY GND=" + std::to_string(count + 1) + " Nul=0\n";
    text += "force P 1 0 step 10 0\n";
    return text;
}

// The matrix of a backward Euler step of `step` that the simulator assembles
// for the network, with `library` as $LIBRARY. Loads the library and creates
// the instances for the while: no other simulator may live meanwhile.
inline simulate::SparseMatrix AssembledMatrix(const std::string& text, const std::string& name,
                                              const std::string& library, double step) {
    const simulate::Netlist netlist = simulate::ParseNetlist(text, name);
    simulate::Components components(netlist, library);
    const simulate::Network network(netlist, components);
    return network.Matrix(step);
}

}  // namespace rovesk::bench
