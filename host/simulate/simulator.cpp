#include "host/simulate/simulator.h"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

#include "host/reference_host.h"

namespace rovesk::simulate {
namespace {

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Vector = Eigen::VectorXd;

constexpr std::ptrdiff_t kFrame = -1;  // global number of the frame: no unknown

// Vector slots of the host's VectorBlock that the plug-in interface names.
constexpr std::size_t kSolutionVector = 1;
constexpr std::size_t kRhsVector = 7;

constexpr std::size_t kMaxNewtonIterations = 20;
// Networks up to this many instances get movable blocks, whose lock counts
// are checked after every call: four handles each, half of the 65536 movable
// handles that a Windows process holds. Larger ones get fixed blocks.
constexpr std::size_t kMaxCountedInstances = 8192;
constexpr double kRelativeTolerance = 1e-10;
constexpr double kAbsoluteTolerance = 1e-13;

// A matrix element of the host's MatrixBlock that the component has not
// written keeps this mark.
constexpr host::Entry kUnwritten{-1, -1, 0.0};

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Vectors of `slots` doubles with 8 host bytes before each, and entry arrays
// with 8 host bytes between them: every offset is the host's own choice.
host::BlockLayout LayoutFor(std::size_t slots, std::size_t entries, bool movable) {
    host::BlockLayout layout;
    layout.movable = movable;
    layout.slotsPerVector = slots;
    layout.entryCapacity = entries;
    const std::size_t stride = slots * sizeof(double) + 8;
    const std::size_t matrixEnd = 8 + entries * (4 + 4 + 8) + 16;
    if (8 + layout.vectorOffsets.size() * stride > 0xFFFF || matrixEnd > 0xFFFF) {
        throw SimulationError("a component declares " + std::to_string(slots) + " variables and " +
                              std::to_string(entries) +
                              " Jacobian entries, more than 16-bit block offsets reach");
    }
    for (std::size_t i = 0; i < layout.vectorOffsets.size(); ++i) {
        layout.vectorOffsets[i] = static_cast<std::uint16_t>(8 + i * stride);
    }
    layout.columnIndexOffset = 8;
    layout.rowIndexOffset = static_cast<std::uint16_t>(16 + entries * 4);
    layout.valueOffset = static_cast<std::uint16_t>(24 + entries * 8);
    return layout;
}

// A loaded library with its description as a host reads it.
struct Library {
    std::unique_ptr<host::Session> session;
    std::vector<std::string> pins;     // node names, by local number
    std::vector<std::string> outputs;  // output names; output number = index + 1
    std::size_t extrasSeen = 0;        // counts of the last instance: the next one's guess
    std::size_t entriesSeen = 0;
};

struct ComponentInstance {
    std::string name;
    Library* library;
    std::unique_ptr<host::Instance> instance;
    std::vector<std::ptrdiff_t> globalOf;  // local variable -> global unknown or kFrame
};

struct Triplet {
    std::ptrdiff_t row;
    std::ptrdiff_t column;
    double value;
};

}  // namespace

struct Simulator::State {
    const Netlist& netlist;
    host::Host host;
    std::map<std::string, Library> libraries;  // by resolved path
    std::vector<ComponentInstance> instances;
    std::vector<std::ptrdiff_t> velocitySourceUnknown;  // by element; -1 for others
    std::size_t unknowns = 0;
    std::size_t nodeUnknowns = 0;
    std::vector<Triplet> componentEntries;  // global, constant for the run
    std::vector<std::string> columns;
    std::vector<ComponentMessage> messages;
    std::size_t messagesSeen = 0;
    std::map<std::string, Library*> libraryByText;  // as the netlist names it
    std::vector<double> slotValues;                 // one component's vector, on its way in or out

    bool movable = true;  // every instance's blocks: movable, or fixed

    // The transient's state.
    Vector x;                         // the present solution
    std::vector<double> springForce;  // by element: what a spring passes from node1 to node2
    SparseMatrix matrix;              // constant for the run's step
    Eigen::SparseLU<SparseMatrix, Eigen::COLAMDOrdering<int>> lu;

    explicit State(const Netlist& n) : netlist(n) {}

    static std::ptrdiff_t NodeUnknown(std::size_t node) {
        return node == kInertialFrame ? kFrame : static_cast<std::ptrdiff_t>(node) - 1;
    }

    Library& Load(const ComponentLine& line, const std::string& commandLineLibrary);
    void Create(const ComponentLine& line, Library& library);
    void Call(ComponentInstance& component, int kind, const double* outputIndex = nullptr,
              double* result = nullptr);
    void Stamp(ComponentInstance& component);
    void CheckEveryNodeIsHeld(const std::vector<Triplet>& hostEntries) const;
    void Evaluate(Vector& b);

    // Calls f(index, element, global unknown of node1, of node2) for every
    // host element.
    template <typename F>
    void ForEachElement(F f) const {
        for (std::size_t i = 0; i < netlist.elements.size(); ++i) {
            const Element& e = netlist.elements[i];
            f(i, e, NodeUnknown(e.node1), NodeUnknown(e.node2));
        }
    }

    // The transient, piece by piece.
    std::vector<Triplet> HostEntries(double step) const;
    void Factorise(double step);
    void HostRhs(double time, double step, Vector& rhs) const;
    std::size_t Newton(const Vector& hostRhs, double time);  // returns the iterations
    void AdvanceSprings(double step);
};

Library& Simulator::State::Load(const ComponentLine& line, const std::string& commandLineLibrary) {
    if (const auto known = libraryByText.find(line.library); known != libraryByText.end()) {
        return *known->second;
    }
    std::filesystem::path path = line.library == kCommandLineLibrary
                                     ? std::filesystem::path(commandLineLibrary)
                                     : std::filesystem::path(line.library);
    if (line.library != kCommandLineLibrary && path.is_relative() && !netlist.directory.empty()) {
        path = std::filesystem::path(netlist.directory) / path;
    }
    const std::string key = std::filesystem::absolute(path).lexically_normal().string();
    if (const auto found = libraries.find(key); found != libraries.end()) {
        libraryByText.emplace(line.library, &found->second);
        return found->second;
    }
    Library library;
    try {
        library.session = std::make_unique<host::Session>(path.string(), host);
    } catch (const std::exception& error) {
        throw netlist.Error(line.libraryAt,
                            std::string("cannot load the component library: ") + error.what());
    }
    const std::size_t nodeCount = library.session->initInfo().nodeCount;
    host::ComponentLibrary& entryPoints = library.session->library();
    for (host::VariableDescription& variable : host::ReadDescription(entryPoints)) {
        if (variable.kind == UDM_KIND_NODE) {
            library.pins.push_back(std::move(variable.name));
        } else if (variable.kind == UDM_KIND_OUTPUT) {
            library.outputs.push_back(std::move(variable.name));
        }
    }
    if (library.pins.size() != nodeCount) {
        throw SimulationError("'" + path.string() + "' declares " + std::to_string(nodeCount) +
                              " nodes but describes " + std::to_string(library.pins.size()));
    }
    Library& loaded = libraries.emplace(key, std::move(library)).first->second;
    libraryByText.emplace(line.library, &loaded);
    return loaded;
}

void Simulator::State::Call(ComponentInstance& component, int kind, const double* outputIndex,
                            double* result) {
    const host::CallOutcome outcome =
        component.library->session->Call(*component.instance, kind, nullptr, outputIndex, result);
    for (; messagesSeen < host.messages.size(); ++messagesSeen) {
        const host::Message& message = host.messages[messagesSeen];
        messages.push_back({component.name, message.severity, message.text});
    }
    if (!outcome.locksBalanced) {
        throw SimulationError(component.name + ": call kind " + std::to_string(kind) +
                              " left a lock count changed (locked or over-unlocked)");
    }
    if (outcome.code != UDM_OK) {
        throw SimulationError(component.name + ": call kind " + std::to_string(kind) +
                              " returned " + std::to_string(outcome.code));
    }
}

void Simulator::State::Create(const ComponentLine& line, Library& library) {
    for (const PinConnection& pin : line.pins) {
        if (std::find(library.pins.begin(), library.pins.end(), pin.pin) == library.pins.end()) {
            std::string known;
            for (const std::string& name : library.pins) {
                known += (known.empty() ? "" : ", ") + name;
            }
            throw netlist.Error(
                pin.at, "the component has no pin " + Quoted(pin.pin) + "; its pins are " + known);
        }
    }
    ComponentInstance component{line.name, &library, nullptr, {}};
    for (const std::string& name : library.pins) {
        const auto pin = std::find_if(line.pins.begin(), line.pins.end(),
                                      [&name](const PinConnection& p) { return p.pin == name; });
        if (pin == line.pins.end()) {
            throw netlist.Error(
                line.at, "pin " + Quoted(name) + " of " + Quoted(line.name) + " is not connected");
        }
        component.globalOf.push_back(NodeUnknown(pin->node));
    }

    // Blocks sized for what the library's last instance declared; when this
    // one declares more, it is made again with room for that.
    SolverData declared{};
    for (;;) {
        const std::size_t slots = library.pins.size() + library.extrasSeen;
        component.instance =
            library.session->NewInstance(line.name, LayoutFor(slots, library.entriesSeen, movable));
        Call(component, UDM_CALL_DECLARE);
        declared = component.instance->ReadSolver();
        if (declared.extraVariableCount <= library.extrasSeen &&
            declared.jacobianEntryCount <= library.entriesSeen) {
            break;
        }
        library.extrasSeen = std::max<std::size_t>(library.extrasSeen, declared.extraVariableCount);
        library.entriesSeen =
            std::max<std::size_t>(library.entriesSeen, declared.jacobianEntryCount);
    }
    for (std::size_t extra = 0; extra < declared.extraVariableCount; ++extra) {
        component.globalOf.push_back(static_cast<std::ptrdiff_t>(unknowns++));
    }
    instances.push_back(std::move(component));
}

void Simulator::State::Stamp(ComponentInstance& component) {
    host::Instance& instance = *component.instance;
    const std::size_t capacity = instance.layout().entryCapacity;
    for (std::size_t element = 0; element < capacity; ++element) {
        instance.WriteEntry(element, kUnwritten);
    }
    Call(component, UDM_CALL_STAMP);
    // The declared entries are the first elements of the arrays: the
    // component's instance block is its own, and the host never reads it.
    const SolverData solver = instance.ReadSolver();
    const std::size_t count = solver.jacobianEntryCount;
    if (count > capacity) {
        throw SimulationError(component.name + ": " + std::to_string(count) +
                              " entries declared, more than the " + std::to_string(capacity) +
                              " that the matrix block holds");
    }
    const auto dimension = static_cast<std::int32_t>(component.globalOf.size());
    for (std::size_t k = 0; k < count; ++k) {
        const host::Entry entry = instance.ReadEntry(k);
        if (entry.row == kUnwritten.row && entry.column == kUnwritten.column) {
            throw SimulationError(component.name + ": declared Jacobian entry " +
                                  std::to_string(k) + " is not written");
        }
        if (entry.row < 0 || entry.row >= dimension || entry.column < 0 ||
            entry.column >= dimension) {
            throw SimulationError(component.name + ": Jacobian entry " + std::to_string(k) +
                                  " at row " + std::to_string(entry.row) + ", column " +
                                  std::to_string(entry.column) + " lies outside its " +
                                  std::to_string(dimension) + " variables");
        }
        componentEntries.push_back({component.globalOf[static_cast<std::size_t>(entry.row)],
                                    component.globalOf[static_cast<std::size_t>(entry.column)],
                                    entry.value});
    }
}

void Simulator::State::CheckEveryNodeIsHeld(const std::vector<Triplet>& hostEntries) const {
    std::vector<bool> held(unknowns, false);
    for (const auto* entries : {&hostEntries, &componentEntries}) {
        for (const Triplet& t : *entries) {
            if (t.row != kFrame && t.column != kFrame) {
                held[static_cast<std::size_t>(t.row)] = true;
            }
        }
    }
    for (std::size_t node = 1; node < netlist.nodeNames.size(); ++node) {
        if (!held[node - 1]) {
            throw netlist.Error(netlist.nodeFirstSeen[node],
                                "node " + Quoted(netlist.nodeNames[node]) +
                                    " is held by nothing: it needs a mass, spring, damper, "
                                    "velocity source or component pin");
        }
    }
}

// Writes x into every component's solution vector, evaluates it (kind 3)
// and adds its right-hand side into b.
void Simulator::State::Evaluate(Vector& b) {
    for (ComponentInstance& component : instances) {
        host::Instance& instance = *component.instance;
        const std::size_t slots = component.globalOf.size();
        slotValues.resize(slots);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            const std::ptrdiff_t global = component.globalOf[slot];
            slotValues[slot] = global == kFrame ? 0.0 : x[global];
        }
        instance.WriteVector(kSolutionVector, slotValues);
        std::fill(slotValues.begin(), slotValues.end(), std::numeric_limits<double>::quiet_NaN());
        instance.WriteVector(kRhsVector, slotValues);
        Call(component, UDM_CALL_EVALUATE);
        instance.ReadVector(kRhsVector, slotValues);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            const double rhs = slotValues[slot];
            if (std::isnan(rhs)) {
                throw SimulationError(component.name + ": evaluation (call kind 3) left slot " +
                                      std::to_string(slot) +
                                      " of the right-hand side unwritten or NaN");
            }
            const std::ptrdiff_t global = component.globalOf[slot];
            if (global != kFrame) {
                b[global] += rhs;
            }
        }
    }
}

Simulator::Simulator(const Netlist& netlist, const std::string& library)
    : state_(std::make_unique<State>(netlist)) {
    State& s = *state_;
    s.nodeUnknowns = netlist.nodeNames.size() - 1;
    s.unknowns = s.nodeUnknowns;
    for (std::size_t node = 1; node < netlist.nodeNames.size(); ++node) {
        s.columns.push_back("v(" + netlist.nodeNames[node] + ")");
    }
    s.velocitySourceUnknown.assign(netlist.elements.size(), kFrame);
    for (std::size_t i = 0; i < netlist.elements.size(); ++i) {
        if (netlist.elements[i].kind == ElementKind::kVelocity) {
            s.velocitySourceUnknown[i] = static_cast<std::ptrdiff_t>(s.unknowns++);
            s.columns.push_back(netlist.elements[i].name + ".F");
        }
    }
    s.movable = netlist.components.size() <= kMaxCountedInstances;
    s.instances.reserve(netlist.components.size());
    for (const ComponentLine& line : netlist.components) {
        s.Create(line, s.Load(line, library));
    }
    for (ComponentInstance& component : s.instances) {
        s.Stamp(component);
        for (const std::string& output : component.library->outputs) {
            s.columns.push_back(component.name + "." + output);
        }
    }
    s.x = Vector::Zero(static_cast<Eigen::Index>(s.unknowns));
}

Simulator::~Simulator() = default;

std::size_t Simulator::unknownCount() const noexcept {
    return state_->unknowns;
}

std::size_t Simulator::nodeUnknownCount() const noexcept {
    return state_->nodeUnknowns;
}

std::size_t Simulator::instanceCount() const noexcept {
    return state_->instances.size();
}

bool Simulator::locksCounted() const noexcept {
    return state_->movable;
}

const std::vector<std::string>& Simulator::columns() const noexcept {
    return state_->columns;
}

const std::vector<ComponentMessage>& Simulator::messages() const noexcept {
    return state_->messages;
}

std::vector<double> Simulator::Values() {
    State& s = *state_;
    std::vector<double> values(s.x.data(), s.x.data() + s.nodeUnknowns);
    for (const std::ptrdiff_t unknown : s.velocitySourceUnknown) {
        if (unknown != kFrame) {
            values.push_back(s.x[unknown]);
        }
    }
    for (ComponentInstance& component : s.instances) {
        for (std::size_t output = 0; output < component.library->outputs.size(); ++output) {
            const double number = static_cast<double>(output + 1);
            double value = 0.0;
            s.Call(component, UDM_CALL_GET_OUTPUT, &number, &value);
            values.push_back(value);
        }
    }
    return values;
}

std::vector<Triplet> Simulator::State::HostEntries(double step) const {
    std::vector<Triplet> entries;
    auto between = [&entries](std::ptrdiff_t a, std::ptrdiff_t b, double conductance) {
        entries.push_back({a, a, conductance});
        entries.push_back({b, b, conductance});
        entries.push_back({a, b, -conductance});
        entries.push_back({b, a, -conductance});
    };
    ForEachElement([&](std::size_t i, const Element& e, std::ptrdiff_t a, std::ptrdiff_t b) {
        switch (e.kind) {
            case ElementKind::kMass:
                entries.push_back({a, a, e.parameter / step});
                break;
            case ElementKind::kSpring:
                between(a, b, e.parameter * step);
                break;
            case ElementKind::kDamper:
                between(a, b, e.parameter);
                break;
            case ElementKind::kVelocity: {
                const std::ptrdiff_t f = velocitySourceUnknown[i];
                entries.push_back({a, f, -1.0});
                entries.push_back({b, f, 1.0});
                entries.push_back({f, a, 1.0});
                entries.push_back({f, b, -1.0});
                break;
            }
            case ElementKind::kForce:
                break;
        }
    });
    return entries;
}

void Simulator::State::Factorise(double step) {
    const std::vector<Triplet> hostEntries = HostEntries(step);
    CheckEveryNodeIsHeld(hostEntries);
    std::vector<Eigen::Triplet<double, int>> triplets;
    triplets.reserve(hostEntries.size() + componentEntries.size());
    const std::array<const std::vector<Triplet>*, 2> lists{&hostEntries, &componentEntries};
    for (const std::vector<Triplet>* entries : lists) {
        for (const Triplet& t : *entries) {
            if (t.row != kFrame && t.column != kFrame) {
                triplets.emplace_back(static_cast<int>(t.row), static_cast<int>(t.column), t.value);
            }
        }
    }
    const auto n = static_cast<Eigen::Index>(unknowns);
    matrix.resize(n, n);
    matrix.setFromTriplets(triplets.begin(), triplets.end());
    matrix.makeCompressed();
    lu.analyzePattern(matrix);
    lu.factorize(matrix);
    if (lu.info() != Eigen::Success) {
        throw SimulationError(
            "the network's equations are singular (" + lu.lastErrorMessage() +
            "): look for a part that nothing ties to the frame, or for velocity sources and "
            "grounds that hold the same velocity twice");
    }
}

// What the host elements put into b for the step that ends at `time`: the
// masses' and springs' state of the last step, and the sources.
void Simulator::State::HostRhs(double time, double step, Vector& rhs) const {
    rhs.setZero();
    auto add = [&rhs](std::ptrdiff_t row, double value) {
        if (row != kFrame) {
            rhs[row] += value;
        }
    };
    // Sources are read a millionth of a step late, so that a step time that
    // rounding puts just past a grid point still acts at that point.
    const double sourceTime = time + 1e-6 * step;
    ForEachElement([&](std::size_t i, const Element& e, std::ptrdiff_t a, std::ptrdiff_t b) {
        switch (e.kind) {
            case ElementKind::kMass:
                add(a, e.parameter / step * x[a]);
                break;
            case ElementKind::kSpring:
                add(a, -springForce[i]);
                add(b, springForce[i]);
                break;
            case ElementKind::kForce:
                add(a, e.waveform.At(sourceTime));
                add(b, -e.waveform.At(sourceTime));
                break;
            case ElementKind::kVelocity:
                add(velocitySourceUnknown[i], e.waveform.At(sourceTime));
                break;
            case ElementKind::kDamper:
                break;
        }
    });
}

std::size_t Simulator::State::Newton(const Vector& hostRhs, double time) {
    Vector b(hostRhs.size());
    for (std::size_t iteration = 1;; ++iteration) {
        b = hostRhs;
        Evaluate(b);
        const Vector ax = matrix * x;
        const Vector residual = ax - b;
        const double scale = std::max(b.lpNorm<Eigen::Infinity>(), ax.lpNorm<Eigen::Infinity>());
        const double size = residual.lpNorm<Eigen::Infinity>();
        if (size <= kRelativeTolerance * scale + kAbsoluteTolerance) {
            return iteration;
        }
        if (iteration == kMaxNewtonIterations || !std::isfinite(size)) {
            throw SimulationError(
                "Newton iterations do not converge at t = " + std::to_string(time) +
                " s (residual " + std::to_string(size) + ")");
        }
        x -= lu.solve(residual);
    }
}

void Simulator::State::AdvanceSprings(double step) {
    ForEachElement([&](std::size_t i, const Element& e, std::ptrdiff_t a, std::ptrdiff_t b) {
        if (e.kind == ElementKind::kSpring) {
            const double va = a == kFrame ? 0.0 : x[a];
            const double vb = b == kFrame ? 0.0 : x[b];
            springForce[i] += e.parameter * step * (va - vb);
        }
    });
}

RunSummary Simulator::Run(double step, double stop, const Recorder& record) {
    State& s = *state_;
    if (!(step > 0.0) || !(stop >= 0.0) || !std::isfinite(stop / step)) {
        throw SimulationError("the step must be above zero and the stop time zero or more");
    }
    const auto steps = static_cast<std::size_t>(std::ceil(stop / step - 1e-9));
    s.Factorise(step);

    // Rest at t = 0.
    s.x.setZero();
    s.springForce.assign(s.netlist.elements.size(), 0.0);
    if (record) {
        record(0.0, Values());
    }
    RunSummary summary;
    Vector hostRhs(s.x.size());
    for (std::size_t stepIndex = 1; stepIndex <= steps; ++stepIndex) {
        const double time = static_cast<double>(stepIndex) * step;
        s.HostRhs(time, step, hostRhs);
        summary.newtonIterations += s.Newton(hostRhs, time);
        s.AdvanceSprings(step);
        summary.steps = stepIndex;
        summary.endTime = time;
        if (record) {
            record(time, Values());
        }
    }
    return summary;
}

}  // namespace rovesk::simulate
