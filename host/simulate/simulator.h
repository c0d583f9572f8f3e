// Transient simulation of a translational network through its component
// libraries, as the simulator host does it.
//
// Formulation: nodal analysis with node velocities as unknowns. Each node's
// equation is its force balance, written as "forces leaving the node through
// elements = forces that sources drive into it". A mass m at node a is a force
// m dv_a/dt into the frame, a damper c passes c (v_a - v_b) from a to b, a
// spring k passes k x_ab, with x_ab the integral of v_a - v_b since rest. A
// force source drives its force into its first node and out of its second;
// a velocity source holds v_a - v_b at its value with one extra unknown, the
// force it drives into its first node.
//
// Components take part exactly as the plug-in interface defines: each
// declares its extra variables and Jacobian entries (call kind 1), writes the
// entries once (kind 2) and fills its right-hand side at every Newton
// iteration (kind 3). Component equation i reads
//     sum_j J_ij x_j = rhs_i,
// the right-hand side carrying what the entries do not. The host adds the
// entries into the global matrix A and the right-hand sides into the global
// vector b at the rows and columns its numbering gives them; rows and columns
// of the frame (velocity 0) drop out. For the ground, whose rhs is 0, this is
// v(GND) = v(Nul), and its force F leaves node "GND" and enters node "Nul":
// F is the force that flows from the network into ground.
//
// Method: backward Euler with a fixed step h, from rest at t = 0 (every
// velocity, spring force and component variable 0). In step n, a mass adds
// m/h to its node's diagonal and (m/h) v_a(n-1) to b; a spring adds k h as a
// damper would and its force of step n-1 to b. The entries of kind 2 are
// constant, so A is factorised once (sparse LU); each Newton iteration
// evaluates every component (kind 3) at the current solution x, forms the
// residual r = A x - b(x) and solves A dx = -r. The step is done when
// |r|inf <= 1e-10 max(|b|inf, |A x|inf) + 1e-13.
//
// Every call is checked: a result code other than UDM_OK, a lock count that
// differs after the call, an entry outside the component's variables or a
// right-hand-side slot left unwritten stops the run with a SimulationError.
// Lock counts exist for movable blocks only, and a Windows process holds at
// most 65536 of those; a network of more than 8192 instances (four blocks
// each) therefore gets fixed blocks, whose locks cannot be counted.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/simulate/netlist.h"

namespace rovesk::simulate {

// A component library that breaks the plug-in contract, or a network whose
// equations cannot be solved.
class SimulationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A message from a component, with the instance whose call brought it.
struct ComponentMessage {
    std::string instance;
    int severity;
    std::string text;
};

struct RunSummary {
    std::size_t steps = 0;
    std::size_t newtonIterations = 0;  // evaluation rounds over all steps
    double endTime = 0.0;
};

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

    std::size_t unknownCount() const noexcept;
    std::size_t nodeUnknownCount() const noexcept;
    std::size_t instanceCount() const noexcept;
    // Whether the instances' blocks are movable, so that every call's lock
    // counts are checked; false for a network too large for movable handles.
    bool locksCounted() const noexcept;

    // What Values() returns, in order: "v(NODE)" for every node but the
    // frame, "NAME.F" for every velocity source, "INSTANCE.OUTPUT" for every
    // output of every component instance.
    const std::vector<std::string>& columns() const noexcept;

    // The quantities of columns() at the present state; component outputs are
    // read through call kind 6.
    std::vector<double> Values();

    // Called with the time and Values() at t = 0 and after every step.
    using Recorder = std::function<void(double time, std::span<const double> values)>;

    // Runs the transient from rest to `stop` (the last step ends at or just
    // past it) with the fixed step `step`.
    RunSummary Run(double step, double stop, const Recorder& record = {});

    // Every component message so far, in order of arrival.
    const std::vector<ComponentMessage>& messages() const noexcept;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rovesk::simulate
