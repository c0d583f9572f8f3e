/*
 * Turns a parsed netlist and its component instances into one linear system and turns row numbers
 * back into names for messages. The constructor fixes the numbering once: node velocities, then
 * velocity source forces, then component extras. Every later method relies on that order. Matrix
 * joins the host elements' entries for a given tau with the component entries stored at
 * construction, and refuses a network with a part that nothing ties to the frame. At each
 * evaluation AddComponents gathers an instance's values from x through the same local-to-global
 * map and scatters its right-hand side into b.
 */
#include "host/simulate/network.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "host/simulate/text.h"

namespace rovesk::simulate {
namespace {

std::string Line(Position at) {
    return " (line " + std::to_string(at.line) + ")";
}

}  // namespace

// The initialiser of elements_ calls nodeUnknownCount(), which reads netlist_, so netlist_ must
// stay declared before elements_ in the class. Example: nodes 0, a and b, one velocity source, and
// an instance with pins on a and 0 and one extra variable. The velocities are unknowns 0 and 1,
// the source force 2 and the extra 3; globalOf_ holds 0, kFrame, 3 and firstOf_ holds 0, 3.
Network::Network(const Netlist& netlist, Components& components)
    : netlist_(netlist), components_(components), elements_(netlist, nodeUnknownCount()) {
    unknowns_ = nodeUnknownCount() + elements_.unknownCount();
    for (std::size_t i = 0; i < netlist.elements.size(); ++i) {
        // Owners are pushed in element order and later found by position, so this order must match
        // the one in which elements_ numbers its force unknowns.
        if (elements_.forceUnknown(i) != kFrame) {
            owners_.push_back({true, i, 0});
        }
    }
    firstOf_.reserve(components.size() + 1);
    for (std::size_t c = 0; c < components.size(); ++c) {
        firstOf_.push_back(globalOf_.size());
        for (const std::size_t node : components.pinNodes(c)) {
            globalOf_.push_back(NodeUnknown(node));
        }
        // An instance's local variables are its pins first and its extras after them; Stamp's rows
        // and columns and the slots in AddComponents count in this same order.
        for (std::size_t extra = 0; extra < components.extraCount(c); ++extra) {
            globalOf_.push_back(static_cast<std::ptrdiff_t>(unknowns_++));
            owners_.push_back({false, c, extra});
        }
    }
    // A closing end mark, so that firstOf_[c + 1] is valid for the last instance too.
    firstOf_.push_back(globalOf_.size());
    for (std::size_t c = 0; c < components.size(); ++c) {
        for (const LocalEntry& entry : components.Stamp(c)) {
            AddEntry(componentEntries_, globalOf_[firstOf_[c] + entry.row],
                     globalOf_[firstOf_[c] + entry.column], entry.value);
        }
    }
    // Kept for the run: without the room they grew into.
    owners_.shrink_to_fit();
    componentEntries_.shrink_to_fit();
}

Equation Network::equation(std::size_t row) const noexcept {
    if (row < nodeUnknownCount()) {
        return Equation::kForceBalance;
    }
    // Unchecked lookup: the row must be below unknownCount().
    return owners_[row - nodeUnknownCount()].source ? Equation::kVelocitySource
                                                    : Equation::kComponent;
}

std::string Network::UnknownName(std::size_t unknown) const {
    if (unknown < nodeUnknownCount()) {
        const std::size_t node = unknown + 1;
        return "the velocity of node " + Quoted(netlist_.nodeNames[node]) +
               Line(netlist_.nodeFirstSeen[node]);
    }
    const Owner& owner = owners_[unknown - nodeUnknownCount()];
    if (owner.source) {
        const Element& source = netlist_.elements[owner.index];
        return "the force of velocity source " + Quoted(source.name) + Line(source.at);
    }
    return "extra variable " + std::to_string(owner.extra + 1) + " of " +
           InstanceText(components_.line(owner.index));
}

std::string Network::EquationName(std::size_t row) const {
    if (row < nodeUnknownCount()) {
        const std::size_t node = row + 1;
        return "the force balance of node " + Quoted(netlist_.nodeNames[node]) +
               Line(netlist_.nodeFirstSeen[node]);
    }
    // Beyond the nodes, the row of an equation and the unknown that came with it share one number,
    // so the unknown's name serves for both.
    return "the equation of " + UnknownName(row);
}

SparseMatrix Network::Matrix(double tau) const {
    SparseMatrix matrix = SparseMatrix::FromEntries(unknowns_, Entries(tau));
    CheckFloatingParts(matrix);
    return matrix;
}

std::vector<MatrixEntry> Network::Entries(double tau) const {
    // Reserved at the most that the elements give, so that a large
    // network's list is not grown by doubling.
    std::vector<MatrixEntry> entries;
    entries.reserve(elements_.mostEntries() + componentEntries_.size());
    elements_.AddEntries(tau, entries);
    entries.insert(entries.end(), componentEntries_.begin(), componentEntries_.end());
    return entries;
}

// Joins unknowns into parts with a union-find over the off-diagonal entries, then looks for a part
// in which no row's node columns sum to more than round-off. A spring of conductance g between a
// and b gives the rows g, -g and -g, g: both sums are 0, so the pair floats. A damper c from a to
// the frame makes row a sum to c, which holds both nodes.
void Network::CheckFloatingParts(const SparseMatrix& matrix) const {
    // Sums of entries within round-off of zero against the row's magnitude
    // count as zero: a part held only by an entry this small is held by
    // nothing that the factorisation can tell from round-off.
    constexpr double kTolerance = 64 * std::numeric_limits<double>::epsilon();
    const std::size_t n = unknowns_;
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&parent](std::size_t i) {
        while (parent[i] != i) {
            // Path halving: each visited unknown is pointed at its grandparent, which keeps later
            // searches short.
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    // For every row: the sum of its entries in node columns (the row of
    // A u) and the magnitude of all its entries.
    std::vector<double> nodeSum(n, 0.0);
    std::vector<double> magnitude(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        const auto end = static_cast<std::size_t>(matrix.columnStarts[j + 1]);
        for (auto k = static_cast<std::size_t>(matrix.columnStarts[j]); k < end; ++k) {
            const auto i = static_cast<std::size_t>(matrix.rowIndices[k]);
            const double value = matrix.values[k];
            // A stored zero couples nothing, so it must not join two parts.
            if (value == 0.0) {
                continue;
            }
            magnitude[i] += std::abs(value);
            // Extra variables count in the magnitude only, since the common velocity being tested
            // moves nodes alone.
            if (j < nodeUnknownCount()) {
                nodeSum[i] += value;
            }
            if (i != j) {
                parent[root(i)] = root(j);
            }
        }
    }
    // A part is held when one of its rows does not vanish.
    std::vector<bool> held(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        // The comparison is strict so that an empty row, 0 against 0, does not count as holding
        // its part.
        if (std::abs(nodeSum[i]) > kTolerance * magnitude[i]) {
            held[root(i)] = true;
        }
    }
    std::vector<std::size_t> floating;
    // n is no valid root, so it stands for "none found yet". The first floating node fixes the
    // part and only its other nodes are added, so one message covers one part.
    std::size_t part = n;
    for (std::size_t node = 0; node < nodeUnknownCount(); ++node) {
        const std::size_t r = root(node);
        if (!held[r] && (part == n || r == part)) {
            part = r;
            floating.push_back(node + 1);
        }
    }
    if (!floating.empty()) {
        throw netlist_.Error(netlist_.nodeFirstSeen[floating.front()], FloatingPartText(floating));
    }
}

// Takes netlist node numbers, not unknowns. Elements that touch the part at either end are listed,
// force sources included, although those do not hold it.
std::string Network::FloatingPartText(std::span<const std::size_t> nodes) const {
    constexpr std::size_t kListed = 8;
    std::vector<bool> inPart(netlist_.nodeNames.size(), false);
    std::vector<std::string> nodeNames;
    for (const std::size_t node : nodes) {
        inPart[node] = true;
        nodeNames.push_back(Quoted(netlist_.nodeNames[node]));
    }
    std::vector<std::string> elements;
    for (const Element& e : netlist_.elements) {
        if (inPart[e.node1] || inPart[e.node2]) {
            elements.push_back(std::string(KeywordOf(e.kind)) + " " + Quoted(e.name) + " on line " +
                               std::to_string(e.at.line));
        }
    }
    for (const ComponentLine& line : netlist_.components) {
        if (std::any_of(line.pins.begin(), line.pins.end(),
                        [&inPart](const PinConnection& pin) { return inPart[pin.node]; })) {
            elements.push_back("component " + Quoted(line.name) + " on line " +
                               std::to_string(line.at.line));
        }
    }
    const bool one = nodes.size() == 1;
    std::string text = (one ? "node " : "nodes ") + JoinList(nodeNames, kListed) +
                       (one ? " floats" : " float") +
                       " free of the frame: nothing that carries force ties " +
                       (one ? "it" : "them") + " to node 0";
    text += " (" + JoinList(elements, kListed) + ")";
    return text + "; hold " + (one ? "it" : "them") +
           " with a mass, spring, damper, velocity source or component";
}

void Network::AddComponents(std::span<const double> x, std::span<double> b,
                            std::span<double> scale) {
    // The unknowns of the instances a few ahead asked for too: a large
    // network's lie in several megabytes of x, b and their scales.
    constexpr std::size_t kUnknownsAhead = 8;
    for (std::size_t c = 0; c + 1 < firstOf_.size(); ++c) {
        components_.PrefetchAhead(c);
        // True while instance c + 8 exists. With 10 instances firstOf_ has 11 entries, so c = 1
        // still fetches instance 9 and c = 2 fetches none.
        if (c + kUnknownsAhead + 1 < firstOf_.size()) {
            for (std::size_t k = firstOf_[c + kUnknownsAhead]; k < firstOf_[c + kUnknownsAhead + 1];
                 ++k) {
                if (const std::ptrdiff_t global = globalOf_[k]; global != kFrame) {
                    const auto i = static_cast<std::size_t>(global);
                    __builtin_prefetch(&x[i]);
                    __builtin_prefetch(&b[i], 1);
                    __builtin_prefetch(&scale[i], 1);
                }
            }
        }
        const std::span<const std::ptrdiff_t> globalOf(globalOf_.data() + firstOf_[c],
                                                       firstOf_[c + 1] - firstOf_[c]);
        // The slot buffers are members so that their capacity is reused from instance to instance;
        // calls on one Network must therefore not overlap. Resizing does not clear values left by
        // the previous instance.
        solutionSlots_.resize(globalOf.size());
        rhsSlots_.resize(globalOf.size());
        for (std::size_t slot = 0; slot < globalOf.size(); ++slot) {
            solutionSlots_[slot] = UnknownValue(x, globalOf[slot]);
        }
        components_.Evaluate(c, solutionSlots_, rhsSlots_);
        for (std::size_t slot = 0; slot < globalOf.size(); ++slot) {
            AddToRow(b, scale, globalOf[slot], rhsSlots_[slot]);
        }
    }
}

}  // namespace rovesk::simulate
