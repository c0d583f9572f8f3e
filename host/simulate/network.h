// The assembler: numbers the network's unknowns and puts every element's
// part into the global matrix A and right-hand side b.
//
// Formulation: nodal analysis with node velocities as unknowns. Each node's
// equation is its force balance, written as "forces leaving the node through
// elements = forces that sources drive into it". A mass m at node a is a
// force m dv_a/dt into the frame, a damper c passes c (v_a - v_b) from a to b,
// a spring k passes k x_ab, with x_ab the integral of v_a - v_b since rest. A
// force source drives its force into its first node and out of its second; a
// velocity source holds v_a - v_b at its value with one extra unknown, the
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
// 0) drop out (unknowns.h). For the ground, whose rhs is 0, this is v(GND) =
// v(Nul), and its force F leaves node "GND" and enters node "Nul": F is the
// force that flows from the network into ground.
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
// Each host element kind's part, its companion model, is stated once in
// elements.h; the network numbers the unknowns, joins the elements' parts
// with the components' and checks the whole.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "host/simulate/components.h"
#include "host/simulate/elements.h"
#include "host/simulate/linear_solver.h"
#include "host/simulate/netlist.h"
#include "host/simulate/unknowns.h"

namespace rovesk::simulate {

// What an equation (a row of A) states, and so its unit.
enum class Equation {
    kForceBalance,    // a node's: forces in N
    kVelocitySource,  // v1 - v2 = value: velocities in m/s
    kComponent,       // a component's equation for one of its extra variables
};

class Network {
  public:
    // Numbers the unknowns and reads every instance's Jacobian entries (call
    // kind 2, checked by Components). Both arguments must outlive the
    // network.
    Network(const Netlist& netlist, Components& components);

    const Netlist& netlist() const noexcept { return netlist_; }
    Components& components() noexcept { return components_; }
    const HostElements& elements() const noexcept { return elements_; }

    std::size_t unknownCount() const noexcept { return unknowns_; }
    std::size_t nodeUnknownCount() const noexcept { return netlist_.nodeNames.size() - 1; }

    Equation equation(std::size_t row) const noexcept;
    // For messages, with the netlist line: "the velocity of node 'a' (line
    // 3)", "the force of velocity source 'V' (line 4)", "extra variable 1 of
    // instance 'G' (line 5)".
    std::string UnknownName(std::size_t unknown) const;
    // "the force balance of node 'a' (line 3)", "the equation of velocity
    // source 'V' (line 4)", "the equation of extra variable 1 of instance 'G'
    // (line 5)".
    std::string EquationName(std::size_t row) const;

    // The matrix A of a step whose derivative step is `tau`. Before it gives
    // the matrix it checks that every host element's entry is a normal
    // double (HostElements::AddEntries) and that no part of the network
    // floats free of the frame (NetlistError naming its nodes and the lines
    // of its elements).
    //
    // A part floats free when moving all its nodes at one common velocity
    // changes no equation: with u that velocity on the part's nodes and 0
    // elsewhere, every row of A u vanishes, against the magnitude of the
    // row's entries. The parts are the sets of unknowns that off-diagonal
    // entries join; a node that only force sources touch is a part of its
    // own.
    SparseMatrix Matrix(double tau) const;

    // Adds what the host elements drive into b in the step (elements.h):
    // the sources as they read over it, the masses' and springs' past from
    // the predictions. Each row's scale becomes at least the largest
    // magnitude added.
    void AddElements(const ElementStep& step, std::span<double> b, std::span<double> scale) const {
        elements_.AddRightHandSide(step, b, scale);
    }

    // Evaluates every component at x (call kind 3, checked by Components)
    // and adds its right-hand side into b, with scale as for AddElements.
    void AddComponents(std::span<const double> x, std::span<double> b, std::span<double> scale);

  private:
    // Who owns an unknown beyond the node velocities: a velocity source
    // (element), or an instance's extra variable (instance, extra from 0).
    struct Owner {
        bool source;
        std::size_t index;
        std::size_t extra;
    };

    std::vector<MatrixEntry> Entries(double tau) const;
    void CheckFloatingParts(const SparseMatrix& matrix) const;
    std::string FloatingPartText(std::span<const std::size_t> nodes) const;

    const Netlist& netlist_;
    Components& components_;
    HostElements elements_;
    std::size_t unknowns_ = 0;
    std::vector<Owner> owners_;  // by unknown beyond the nodes
    // Every instance's local variables' unknowns, instance after instance:
    // instance c's from firstOf_[c] to firstOf_[c + 1], for a linear walk.
    std::vector<std::ptrdiff_t> globalOf_;
    std::vector<std::size_t> firstOf_;
    std::vector<MatrixEntry> componentEntries_;     // constant for the run
    std::vector<double> solutionSlots_, rhsSlots_;  // one instance's, on their way
};

}  // namespace rovesk::simulate
