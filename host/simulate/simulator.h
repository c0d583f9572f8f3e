// Transient simulation of a translational network through its component
// libraries, as the simulator host does it: the front that puts the rooms
// together. The netlist is read by netlist.h, the instances are called by
// components.h, the equations assembled by network.h, solved by
// linear_solver.h and stepped by transient.h; output.h writes what comes out.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/simulate/components.h"
#include "host/simulate/netlist.h"
#include "host/simulate/network.h"
#include "host/simulate/transient.h"

namespace rovesk::simulate {

class Simulator {
  public:
    // Loads the component libraries (`library` stands for $LIBRARY), creates
    // and declares every instance, numbers the unknowns and reads the
    // instances' Jacobian entries. A fault of the netlist, such as an unknown
    // pin or a library that does not load, throws NetlistError at its place;
    // a misbehaving component throws SimulationError.
    //
    // The netlist must outlive the simulator. The simulator answers its
    // components' callbacks while it lives; only one may live at a time.
    Simulator(const Netlist& netlist, const std::string& library);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const Netlist& netlist() const noexcept { return netlist_; }
    std::size_t unknownCount() const noexcept { return network_.unknownCount(); }
    std::size_t nodeUnknownCount() const noexcept { return network_.nodeUnknownCount(); }
    std::size_t instanceCount() const noexcept { return components_.size(); }
    // Whether the instances' blocks are movable, so that every call's lock
    // counts are checked; false for a network too large for movable handles.
    bool locksCounted() const noexcept { return components_.locksCounted(); }

    // What Values() returns, in order: "v(NODE)" for every node but the
    // frame, "NAME.F" for every velocity source, "INSTANCE.OUTPUT" for every
    // output of every component instance.
    const std::vector<std::string>& columns() const noexcept { return columns_; }

    // The quantities of columns() at the present state; component outputs are
    // read through call kind 6, and one that is not finite throws
    // SimulationError naming the instance, the output, the step and the time.
    std::vector<double> Values();

    // Called with the time and Values() at t = 0 and after every step.
    using Recorder = std::function<void(double time, std::span<const double> values)>;

    // Runs the transient from rest to `stop` on the grid of the fixed step
    // `step`, with a point at every break of a source, in at most maxSteps
    // steps (transient.h).
    RunSummary Run(double step, double stop, const Recorder& record = {},
                   std::size_t maxSteps = kDefaultMaxSteps);

    // Every component message so far, in order of arrival.
    const std::vector<ComponentMessage>& messages() const noexcept {
        return components_.messages();
    }

  private:
    const Netlist& netlist_;
    Components components_;
    Network network_;
    BackwardEuler method_;
    std::vector<std::string> columns_;
};

}  // namespace rovesk::simulate
