#include "host/simulate/elements.h"

#include <cmath>
#include <optional>

#include "host/simulate/text.h"

namespace rovesk::simulate {
namespace {

// Where an element sits among the unknowns: its nodes' (a mass's second is
// the frame), and its own force's, a velocity source's (kFrame for the
// others).
struct Place {
    std::ptrdiff_t first;
    std::ptrdiff_t second;
    std::ptrdiff_t force;
};

// The rows of b that a step's elements add into, with their scales.
struct Rows {
    std::span<double> b;
    std::span<double> scale;

    void Add(std::ptrdiff_t row, double value) const { AddToRow(b, scale, row, value); }
};

// The state at the end of a step that the elements' forces read.
struct StepEnd {
    const ElementStep& step;
    std::span<const double> solution;      // by unknown
    std::span<const double> displacement;  // by node unknown
};

// A matrix entry that must be a normal double, and what the message calls
// the value it is made of.
struct CheckedEntry {
    const char* quantity;
    const char* unit;
    double value;
};

// A conductance between two nodes.
void AddBetween(std::vector<MatrixEntry>& entries, Place at, double conductance) {
    AddEntry(entries, at.first, at.first, conductance);
    AddEntry(entries, at.second, at.second, conductance);
    AddEntry(entries, at.first, at.second, -conductance);
    AddEntry(entries, at.second, at.first, -conductance);
}

// c (v_a - v_b) of a damper, and F0 + k (x_a - x_b) of a spring, at the node
// values given.
double DamperForce(const Element& e, Place at, std::span<const double> velocity) {
    return e.parameter * (UnknownValue(velocity, at.first) - UnknownValue(velocity, at.second));
}
double SpringForce(const Element& e, Place at, std::span<const double> displacement) {
    return e.initialForce + e.parameter * (UnknownValue(displacement, at.first) -
                                           UnknownValue(displacement, at.second));
}

// What a kind is, beside its physics.
struct Traits {
    std::string_view keyword;  // in the netlist
    bool source;               // whether a waveform drives it
    bool forceUnknown;         // whether its force is an unknown of its own
    std::size_t mostEntries;   // in the matrix
};

// The models, one per kind. Each states its traits and:
//   Checked      the entry that must be a normal double, if any;
//   AddEntries   its matrix entries for the derivative step tau;
//   AddRightHandSide  what it drives into b in a step;
//   ForceAtStart, ForceAfter  its force at t = 0 and at the end of a step.

struct Mass {
    static constexpr Traits kTraits{
        .keyword = "mass", .source = false, .forceUnknown = false, .mostEntries = 1};

    static double Conductance(const Element& e, double tau) { return e.parameter / tau; }
    static std::optional<CheckedEntry> Checked(const Element& e, double tau) {
        return CheckedEntry{"the mass ", " kg", Conductance(e, tau)};
    }
    static void AddEntries(const Element& e, Place at, double tau,
                           std::vector<MatrixEntry>& entries) {
        AddEntry(entries, at.first, at.first, Conductance(e, tau));
    }
    // The force that its past drives into its node.
    static void AddRightHandSide(const Element& e, Place at, const ElementStep& step, Rows rows) {
        rows.Add(at.first, e.parameter / step.tau * UnknownValue(step.predictedVelocity, at.first));
    }
    static double ForceAtStart(const Element&, Place, std::span<const double>) { return 0.0; }
    static double ForceAfter(const Element& e, Place at, const StepEnd& end) {
        return e.parameter *
               (UnknownValue(end.solution, at.first) -
                UnknownValue(end.step.predictedVelocity, at.first)) /
               end.step.tau;
    }
};

struct Spring {
    static constexpr Traits kTraits{
        .keyword = "spring", .source = false, .forceUnknown = false, .mostEntries = 4};

    static double Conductance(const Element& e, double tau) { return e.parameter * tau; }
    static std::optional<CheckedEntry> Checked(const Element& e, double tau) {
        return CheckedEntry{"the stiffness ", " N/m", Conductance(e, tau)};
    }
    static void AddEntries(const Element& e, Place at, double tau,
                           std::vector<MatrixEntry>& entries) {
        AddBetween(entries, at, Conductance(e, tau));
    }
    // The force that its past passes from its first node to its second.
    static void AddRightHandSide(const Element& e, Place at, const ElementStep& step, Rows rows) {
        const double history = SpringForce(e, at, step.predictedDisplacement);
        rows.Add(at.first, -history);
        rows.Add(at.second, history);
    }
    static double ForceAtStart(const Element& e, Place, std::span<const double>) {
        return e.initialForce;
    }
    static double ForceAfter(const Element& e, Place at, const StepEnd& end) {
        return SpringForce(e, at, end.displacement);
    }
};

struct Damper {
    static constexpr Traits kTraits{
        .keyword = "damper", .source = false, .forceUnknown = false, .mostEntries = 4};

    // A damping of 0 gives entries of 0, which are exact.
    static std::optional<CheckedEntry> Checked(const Element& e, double) {
        if (e.parameter == 0.0) {
            return std::nullopt;
        }
        return CheckedEntry{"the damping ", " N s/m", e.parameter};
    }
    static void AddEntries(const Element& e, Place at, double, std::vector<MatrixEntry>& entries) {
        AddBetween(entries, at, e.parameter);
    }
    static void AddRightHandSide(const Element&, Place, const ElementStep&, Rows) {}
    static double ForceAtStart(const Element& e, Place at, std::span<const double> solution) {
        return DamperForce(e, at, solution);
    }
    static double ForceAfter(const Element& e, Place at, const StepEnd& end) {
        return DamperForce(e, at, end.solution);
    }
};

struct ForceSource {
    static constexpr Traits kTraits{
        .keyword = "force", .source = true, .forceUnknown = false, .mostEntries = 0};

    static std::optional<CheckedEntry> Checked(const Element&, double) { return std::nullopt; }
    static void AddEntries(const Element&, Place, double, std::vector<MatrixEntry>&) {}
    static void AddRightHandSide(const Element& e, Place at, const ElementStep& step, Rows rows) {
        const double force = e.waveform.OverStep(step.start, step.end);
        rows.Add(at.first, force);
        rows.Add(at.second, -force);
    }
    static double ForceAtStart(const Element& e, Place, std::span<const double>) {
        return e.waveform.At(0.0);
    }
    static double ForceAfter(const Element& e, Place, const StepEnd& end) {
        return e.waveform.OverStep(end.step.start, end.step.end);
    }
};

struct VelocitySource {
    static constexpr Traits kTraits{
        .keyword = "velocity", .source = true, .forceUnknown = true, .mostEntries = 4};

    static std::optional<CheckedEntry> Checked(const Element&, double) { return std::nullopt; }
    // Its force in the force balances of its nodes, and its own equation
    // v_a - v_b = V.
    static void AddEntries(const Element&, Place at, double, std::vector<MatrixEntry>& entries) {
        AddEntry(entries, at.first, at.force, -1.0);
        AddEntry(entries, at.second, at.force, 1.0);
        AddEntry(entries, at.force, at.first, 1.0);
        AddEntry(entries, at.force, at.second, -1.0);
    }
    static void AddRightHandSide(const Element& e, Place at, const ElementStep& step, Rows rows) {
        rows.Add(at.force, e.waveform.OverStep(step.start, step.end));
    }
    static double ForceAtStart(const Element&, Place, std::span<const double>) { return 0.0; }
    static double ForceAfter(const Element&, Place at, const StepEnd& end) {
        return UnknownValue(end.solution, at.force);
    }
};

// Calls f with the model of `kind`. A switch without default, so that a kind
// without a model does not compile (-Wswitch, and warnings are errors); the
// walks below inline each kind's case.
template <typename F>
decltype(auto) WithModel(ElementKind kind, F&& f) {
    switch (kind) {
        case ElementKind::kMass:
            return f(Mass{});
        case ElementKind::kSpring:
            return f(Spring{});
        case ElementKind::kDamper:
            return f(Damper{});
        case ElementKind::kForce:
            return f(ForceSource{});
        case ElementKind::kVelocity:
            break;
    }
    return f(VelocitySource{});
}

}  // namespace

std::string_view KeywordOf(ElementKind kind) {
    return WithModel(kind, [](auto model) { return decltype(model)::kTraits.keyword; });
}

bool IsSource(ElementKind kind) {
    return WithModel(kind, [](auto model) { return decltype(model)::kTraits.source; });
}

HostElements::HostElements(const Netlist& netlist, std::size_t firstUnknown) : netlist_(netlist) {
    forceUnknown_.assign(netlist.elements.size(), kFrame);
    for (std::size_t i = 0; i < netlist.elements.size(); ++i) {
        if (WithModel(netlist.elements[i].kind,
                      [](auto model) { return decltype(model)::kTraits.forceUnknown; })) {
            forceUnknown_[i] = static_cast<std::ptrdiff_t>(firstUnknown + unknowns_++);
        }
    }
}

// Calls f(model, element, place, index) for every element in order.
template <typename F>
void HostElements::ForEach(F f) const {
    const std::vector<Element>& elements = netlist_.elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        WithModel(e.kind, [&](auto model) {
            const Place at{NodeUnknown(e.node1), NodeUnknown(e.node2),
                           decltype(model)::kTraits.forceUnknown ? forceUnknown_[i] : kFrame};
            f(model, e, at, i);
        });
    }
}

std::size_t HostElements::mostEntries() const noexcept {
    std::size_t most = 0;
    for (const Element& e : netlist_.elements) {
        most += WithModel(e.kind, [](auto model) { return decltype(model)::kTraits.mostEntries; });
    }
    return most;
}

void HostElements::AddEntries(double tau, std::vector<MatrixEntry>& entries) const {
    ForEach([&](auto model, const Element& e, Place at, std::size_t) {
        if (const std::optional<CheckedEntry> entry = model.Checked(e, tau);
            entry && !std::isnormal(entry->value)) {
            throw netlist_.Error(e.parameterAt,
                                 entry->quantity + FormatValue(e.parameter) + entry->unit +
                                     " gives the matrix entry " + FormatValue(entry->value) +
                                     " at the step " + FormatValue(tau) +
                                     " s, outside the range of normal doubles (2.2e-308 to "
                                     "1.8e308)");
        }
        model.AddEntries(e, at, tau, entries);
    });
}

void HostElements::AddRightHandSide(const ElementStep& step, std::span<double> b,
                                    std::span<double> scale) const {
    const Rows rows{b, scale};
    ForEach([&](auto model, const Element& e, Place at, std::size_t) {
        model.AddRightHandSide(e, at, step, rows);
    });
}

void HostElements::ForcesAtStart(std::span<const double> solution, std::span<double> force) const {
    ForEach([&](auto model, const Element& e, Place at, std::size_t i) {
        force[i] = model.ForceAtStart(e, at, solution);
    });
}

void HostElements::ForcesAfter(const ElementStep& step, std::span<const double> solution,
                               std::span<const double> displacement,
                               std::span<double> force) const {
    const StepEnd end{step, solution, displacement};
    ForEach([&](auto model, const Element& e, Place at, std::size_t i) {
        force[i] = model.ForceAfter(e, at, end);
    });
}

}  // namespace rovesk::simulate
