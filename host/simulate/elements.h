// The host elements' companion models, each kind in one entry of
// elements.cpp: its keyword in the netlist, what it puts into the matrix A
// for a derivative step tau and the check of those entries, what its past and
// its source put into the right-hand side b of a step, and its force at the
// start and after a step. The network (network.h) assembles A and b from
// them; the transient (transient.h) takes the elements' forces from them.
//
// A step ends with dv/dt = (v - p) / tau for every state, p its prediction
// (method.h); with a and b the element's first and second node:
//   mass m at a        m / tau on a's diagonal, (m / tau) p_v(a) driven into
//                      a; its force m (v_a - p_v(a)) / tau, into the frame
//   spring k           k tau between a and b, F0 + k (p_x(a) - p_x(b)) passed
//                      from a to b; its force F0 + k (x_a - x_b), from a to b
//   damper c           c between a and b; its force c (v_a - v_b)
//   force source F     F over the step driven into a and out of b; its force F
//   velocity source V  v_a - v_b = V over the step; its force, driven into a
//                      and out of b, is an unknown of its own
// with F0 a spring's force at t = 0. At the start a spring's force is F0, a
// damper's from the initial velocities, a force source's its value at t = 0,
// a mass's and a velocity source's 0.
//
// Adding a kind: its enumerator (netlist.h), its model and its case in
// WithModel (elements.cpp), and its syntax (netlist.cpp, docs/netlist.md).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "host/simulate/linear_solver.h"
#include "host/simulate/netlist.h"
#include "host/simulate/unknowns.h"

namespace rovesk::simulate {

// "mass", "spring", "damper", "force" or "velocity", as the netlist names the
// kind.
std::string_view KeywordOf(ElementKind kind);

// Whether a waveform drives the kind, so that its breaks are time points of
// the run: the force and velocity sources.
bool IsSource(ElementKind kind);

// A step as the elements read it: from `start` to `end` with the derivative
// step tau, and by node unknown every node's predicted velocity and
// displacement (method.h).
struct ElementStep {
    double start;
    double end;
    double tau;
    std::span<const double> predictedVelocity;
    std::span<const double> predictedDisplacement;
};

// The host elements of a netlist, in the netlist's order, with the unknowns
// they add. Each walk below goes once over the elements, in order.
class HostElements {
  public:
    // Numbers the force unknowns of the velocity sources, element by element,
    // from `firstUnknown` on. The netlist must outlive the elements.
    HostElements(const Netlist& netlist, std::size_t firstUnknown);

    // How many unknowns the elements add: a force per velocity source.
    std::size_t unknownCount() const noexcept { return unknowns_; }
    // The force unknown of a velocity source; kFrame for other elements.
    std::ptrdiff_t forceUnknown(std::size_t element) const noexcept {
        return forceUnknown_[element];
    }

    // The most entries that AddEntries appends.
    std::size_t mostEntries() const noexcept;

    // Appends every element's matrix entries for the derivative step `tau`,
    // first checking that each entry which a mass (m / tau), spring (k tau)
    // or damper (c, unless 0) gives is a normal double: an infinite entry
    // poisons the solve and a subnormal one loses its digits. One that is not
    // throws NetlistError at the element's value.
    void AddEntries(double tau, std::vector<MatrixEntry>& entries) const;

    // Adds what the elements drive into b in the step: the sources as they
    // read over it (sources.h), the masses' and springs' past from the
    // predictions. Each row's scale becomes at least the largest magnitude
    // added.
    void AddRightHandSide(const ElementStep& step, std::span<double> b,
                          std::span<double> scale) const;

    // Every element's force [N], by element, at t = 0 from the initial
    // solution, and at the end of a step from its solution and the nodes'
    // displacements then (by node unknown).
    void ForcesAtStart(std::span<const double> solution, std::span<double> force) const;
    void ForcesAfter(const ElementStep& step, std::span<const double> solution,
                     std::span<const double> displacement, std::span<double> force) const;

  private:
    template <typename F>
    void ForEach(F f) const;

    const Netlist& netlist_;
    std::vector<std::ptrdiff_t> forceUnknown_;  // by element
    std::size_t unknowns_ = 0;
};

}  // namespace rovesk::simulate
