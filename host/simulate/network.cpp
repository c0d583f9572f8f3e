#include "host/simulate/network.h"

namespace rovesk::simulate {
namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

Network::Network(const Netlist& netlist, Components& components)
    : netlist_(netlist), components_(components) {
    unknowns_ = nodeUnknownCount();
    sourceUnknown_.assign(netlist.elements.size(), kFrame);
    for (std::size_t i = 0; i < netlist.elements.size(); ++i) {
        if (netlist.elements[i].kind == ElementKind::kVelocity) {
            sourceUnknown_[i] = static_cast<std::ptrdiff_t>(unknowns_++);
        }
    }
    globalOf_.resize(components.size());
    for (std::size_t c = 0; c < components.size(); ++c) {
        std::vector<std::ptrdiff_t>& globalOf = globalOf_[c];
        for (const std::size_t node : components.pinNodes(c)) {
            globalOf.push_back(NodeUnknown(node));
        }
        for (std::size_t extra = 0; extra < components.extraCount(c); ++extra) {
            globalOf.push_back(static_cast<std::ptrdiff_t>(unknowns_++));
        }
    }
    for (std::size_t c = 0; c < components.size(); ++c) {
        for (const LocalEntry& entry : components.Stamp(c)) {
            const std::ptrdiff_t row = globalOf_[c][entry.row];
            const std::ptrdiff_t column = globalOf_[c][entry.column];
            if (row != kFrame && column != kFrame) {
                componentEntries_.push_back(
                    {static_cast<std::size_t>(row), static_cast<std::size_t>(column), entry.value});
            }
        }
    }
}

std::vector<MatrixEntry> Network::Entries(double tau) const {
    std::vector<MatrixEntry> entries;
    auto add = [&entries](std::ptrdiff_t row, std::ptrdiff_t column, double value) {
        if (row != kFrame && column != kFrame) {
            entries.push_back(
                {static_cast<std::size_t>(row), static_cast<std::size_t>(column), value});
        }
    };
    auto between = [&add](std::ptrdiff_t a, std::ptrdiff_t b, double conductance) {
        add(a, a, conductance);
        add(b, b, conductance);
        add(a, b, -conductance);
        add(b, a, -conductance);
    };
    ForEachElement([&](std::size_t i, const Element& e, std::ptrdiff_t a, std::ptrdiff_t b) {
        switch (e.kind) {
            case ElementKind::kMass:
                add(a, a, e.parameter / tau);
                break;
            case ElementKind::kSpring:
                between(a, b, e.parameter * tau);
                break;
            case ElementKind::kDamper:
                between(a, b, e.parameter);
                break;
            case ElementKind::kVelocity: {
                const std::ptrdiff_t f = sourceUnknown_[i];
                add(a, f, -1.0);
                add(b, f, 1.0);
                add(f, a, 1.0);
                add(f, b, -1.0);
                break;
            }
            case ElementKind::kForce:
                break;
        }
    });
    entries.insert(entries.end(), componentEntries_.begin(), componentEntries_.end());
    CheckEveryNodeIsHeld(entries);
    return entries;
}

void Network::CheckEveryNodeIsHeld(const std::vector<MatrixEntry>& entries) const {
    std::vector<bool> held(unknowns_, false);
    for (const MatrixEntry& entry : entries) {
        held[entry.row] = true;
    }
    for (std::size_t node = 1; node < netlist_.nodeNames.size(); ++node) {
        if (!held[node - 1]) {
            throw netlist_.Error(netlist_.nodeFirstSeen[node],
                                 "node " + Quoted(netlist_.nodeNames[node]) +
                                     " is held by nothing: it needs a mass, spring, damper, "
                                     "velocity source or component pin");
        }
    }
}

void Network::AddElements(double start, double end, std::span<const double> history,
                          std::span<double> b) const {
    auto add = [&b](std::ptrdiff_t row, double value) {
        if (row != kFrame) {
            b[static_cast<std::size_t>(row)] += value;
        }
    };
    ForEachElement([&](std::size_t i, const Element& e, std::ptrdiff_t a, std::ptrdiff_t c) {
        switch (e.kind) {
            case ElementKind::kMass:
                add(a, history[i]);
                break;
            case ElementKind::kSpring:
                add(a, -history[i]);
                add(c, history[i]);
                break;
            case ElementKind::kForce:
                add(a, e.waveform.OverStep(start, end));
                add(c, -e.waveform.OverStep(start, end));
                break;
            case ElementKind::kVelocity:
                add(sourceUnknown_[i], e.waveform.OverStep(start, end));
                break;
            case ElementKind::kDamper:
                break;
        }
    });
}

void Network::AddComponents(std::span<const double> x, std::span<double> b) {
    for (std::size_t c = 0; c < globalOf_.size(); ++c) {
        const std::vector<std::ptrdiff_t>& globalOf = globalOf_[c];
        solutionSlots_.resize(globalOf.size());
        rhsSlots_.resize(globalOf.size());
        for (std::size_t slot = 0; slot < globalOf.size(); ++slot) {
            const std::ptrdiff_t global = globalOf[slot];
            solutionSlots_[slot] = global == kFrame ? 0.0 : x[static_cast<std::size_t>(global)];
        }
        components_.Evaluate(c, solutionSlots_, rhsSlots_);
        for (std::size_t slot = 0; slot < globalOf.size(); ++slot) {
            const std::ptrdiff_t global = globalOf[slot];
            if (global != kFrame) {
                b[static_cast<std::size_t>(global)] += rhsSlots_[slot];
            }
        }
    }
}

}  // namespace rovesk::simulate
