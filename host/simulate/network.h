// The assembler: numbers the network's unknowns and puts every element's
// part into the global matrix A and right-hand side b.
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
// entries once (kind 2) and fills its right-hand side at every evaluation
// (kind 3). Component equation i reads
//     sum_j J_ij x_j = rhs_i,
// the right-hand side carrying what the entries do not. Entries go into A
// and right-hand sides into b at the rows and columns that the numbering
// gives the component's variables; rows and columns of the frame (velocity
// 0) drop out. For the ground, whose rhs is 0, this is v(GND) = v(Nul), and
// its force F leaves node "GND" and enters node "Nul": F is the force that
// flows from the network into ground.
//
// Unknowns, in order: the velocity of every node but the frame (node n is
// unknown n - 1), the force of every velocity source, then the extra
// variables of every component instance.
//
// The reactive elements are stamped as the integration method makes them:
// with dv/dt taken as (v - p) / tau at the end of a step, where p and tau are
// the method's (tau is the step itself for backward Euler), a mass m becomes
// a conductance m / tau to the frame and a spring k a conductance k tau;
// what the method carries over from earlier steps is each element's history.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "host/simulate/components.h"
#include "host/simulate/linear_solver.h"
#include "host/simulate/netlist.h"

namespace rovesk::simulate {

inline constexpr std::ptrdiff_t kFrame = -1;  // the frame's number: no unknown

class Network {
  public:
    // Numbers the unknowns and reads every instance's Jacobian entries (call
    // kind 2). Both arguments must outlive the network.
    Network(const Netlist& netlist, Components& components);

    const Netlist& netlist() const noexcept { return netlist_; }
    Components& components() noexcept { return components_; }

    std::size_t unknownCount() const noexcept { return unknowns_; }
    std::size_t nodeUnknownCount() const noexcept { return netlist_.nodeNames.size() - 1; }

    static std::ptrdiff_t NodeUnknown(std::size_t node) noexcept {
        return node == kInertialFrame ? kFrame : static_cast<std::ptrdiff_t>(node) - 1;
    }
    // The force unknown of a velocity source; kFrame for other elements.
    std::ptrdiff_t sourceUnknown(std::size_t element) const noexcept {
        return sourceUnknown_[element];
    }

    // The matrix of a step whose derivative step is `tau`. Throws
    // NetlistError when a node is held by nothing.
    std::vector<MatrixEntry> Entries(double tau) const;

    // Adds what the host elements put into b in the step from `start` to
    // `end`: the sources as they read over the step (sources.h), and
    // the reactive elements' history, one value per element (the others are
    // not read): for a mass the force that its past drives into its node,
    // for a spring the force that it passes from its first node to its
    // second.
    void AddElements(double start, double end, std::span<const double> history,
                     std::span<double> b) const;

    // Evaluates every component at x (call kind 3) and adds its right-hand
    // side into b.
    void AddComponents(std::span<const double> x, std::span<double> b);

  private:
    void CheckEveryNodeIsHeld(const std::vector<MatrixEntry>& entries) const;

    // Calls f(index, element, unknown of node1, unknown of node2) for every
    // host element.
    template <typename F>
    void ForEachElement(F f) const {
        for (std::size_t i = 0; i < netlist_.elements.size(); ++i) {
            const Element& e = netlist_.elements[i];
            f(i, e, NodeUnknown(e.node1), NodeUnknown(e.node2));
        }
    }

    const Netlist& netlist_;
    Components& components_;
    std::size_t unknowns_ = 0;
    std::vector<std::ptrdiff_t> sourceUnknown_;          // by element
    std::vector<std::vector<std::ptrdiff_t>> globalOf_;  // by instance: local variable -> unknown
    std::vector<MatrixEntry> componentEntries_;          // constant for the run
    std::vector<double> solutionSlots_, rhsSlots_;       // one instance's, on their way
};

}  // namespace rovesk::simulate
