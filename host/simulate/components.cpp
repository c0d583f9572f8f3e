#include "host/simulate/components.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "host/simulate/text.h"

namespace rovesk::simulate {
namespace {

// Vector slots of the host's VectorBlock that the plug-in interface names.
constexpr std::size_t kSolutionVector = 1;
constexpr std::size_t kRhsVector = 7;

// Networks up to this many instances get movable blocks, whose lock counts
// are checked after every call: four handles each, half of the 65536 movable
// handles that a Windows process holds. Larger ones get fixed blocks.
constexpr std::size_t kMaxCountedInstances = 8192;

// A matrix element of the host's MatrixBlock that the component has not
// written keeps this mark.
constexpr host::Entry kUnwritten{-1, -1, 0.0};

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

}  // namespace

std::string InstanceText(const ComponentLine& line) {
    return "instance " + Quoted(line.name) + " (line " + std::to_string(line.at.line) + ")";
}

Components::Components(const Netlist& netlist, const std::string& library) : netlist_(netlist) {
    movable_ = netlist.components.size() <= kMaxCountedInstances;
    instances_.reserve(netlist.components.size());
    for (const ComponentLine& line : netlist.components) {
        Create(line, Load(line, library));
    }
}

Components::~Components() = default;

const std::string& Components::name(std::size_t instance) const noexcept {
    return instances_[instance].line->name;
}

const ComponentLine& Components::line(std::size_t instance) const noexcept {
    return *instances_[instance].line;
}

std::span<const std::size_t> Components::pinNodes(std::size_t instance) const noexcept {
    return instances_[instance].pinNodes;
}

std::size_t Components::extraCount(std::size_t instance) const noexcept {
    return instances_[instance].extras;
}

std::size_t Components::variableCount(std::size_t instance) const noexcept {
    return instances_[instance].pinNodes.size() + instances_[instance].extras;
}

const std::vector<std::string>& Components::outputs(std::size_t instance) const noexcept {
    return instances_[instance].library->outputs;
}

Components::Library& Components::Load(const ComponentLine& line,
                                      const std::string& commandLineLibrary) {
    if (const auto known = libraryByText_.find(line.library); known != libraryByText_.end()) {
        return *known->second;
    }
    std::filesystem::path path = line.library == kCommandLineLibrary
                                     ? std::filesystem::path(commandLineLibrary)
                                     : std::filesystem::path(line.library);
    if (line.library != kCommandLineLibrary && path.is_relative() && !netlist_.directory.empty()) {
        path = std::filesystem::path(netlist_.directory) / path;
    }
    const std::string key = std::filesystem::absolute(path).lexically_normal().string();
    if (const auto found = libraries_.find(key); found != libraries_.end()) {
        libraryByText_.emplace(line.library, found->second.get());
        return *found->second;
    }
    auto library = std::make_unique<Library>();
    try {
        library->session = std::make_unique<host::Session>(path.string(), host_);
    } catch (const std::exception& error) {
        throw netlist_.Error(line.libraryAt,
                             std::string("cannot load the component library: ") + error.what());
    }
    const std::size_t nodeCount = library->session->initInfo().nodeCount;
    for (host::VariableDescription& variable : host::ReadDescription(library->session->library())) {
        if (variable.kind == UDM_KIND_NODE) {
            library->pins.push_back(std::move(variable.name));
        } else if (variable.kind == UDM_KIND_OUTPUT) {
            library->outputs.push_back(std::move(variable.name));
        }
    }
    if (library->pins.size() != nodeCount) {
        throw SimulationError("'" + path.string() + "' declares " + std::to_string(nodeCount) +
                              " nodes but describes " + std::to_string(library->pins.size()));
    }
    Library& loaded = *libraries_.emplace(key, std::move(library)).first->second;
    libraryByText_.emplace(line.library, &loaded);
    return loaded;
}

void Components::Call(Instance& instance, int kind, const double* outputIndex, double* result) {
    const host::CallOutcome outcome =
        instance.library->session->Call(*instance.blocks, kind, nullptr, outputIndex, result);
    for (; messagesSeen_ < host_.messages.size(); ++messagesSeen_) {
        const host::Message& message = host_.messages[messagesSeen_];
        messages_.push_back({instance.line->name, message.severity, message.text});
    }
    if (!outcome.locksBalanced) {
        throw SimulationError(instance.line->name + ": call kind " + std::to_string(kind) +
                              " left a lock count changed (locked or over-unlocked)");
    }
    if (outcome.code != UDM_OK) {
        throw SimulationError(instance.line->name + ": call kind " + std::to_string(kind) +
                              " returned " + std::to_string(outcome.code));
    }
}

void Components::Create(const ComponentLine& line, Library& library) {
    for (const PinConnection& pin : line.pins) {
        if (std::find(library.pins.begin(), library.pins.end(), pin.pin) == library.pins.end()) {
            std::string known;
            for (const std::string& name : library.pins) {
                known += (known.empty() ? "" : ", ") + name;
            }
            throw netlist_.Error(
                pin.at, "the component has no pin " + Quoted(pin.pin) + "; its pins are " + known);
        }
    }
    Instance instance{&line, &library, nullptr, {}, 0};
    for (const std::string& name : library.pins) {
        const auto pin = std::find_if(line.pins.begin(), line.pins.end(),
                                      [&name](const PinConnection& p) { return p.pin == name; });
        if (pin == line.pins.end()) {
            throw netlist_.Error(
                line.at, "pin " + Quoted(name) + " of " + Quoted(line.name) + " is not connected");
        }
        instance.pinNodes.push_back(pin->node);
    }

    // Blocks sized for what the library's last instance declared; when this
    // one declares more, it is made again with room for that.
    SolverData declared{};
    for (;;) {
        const std::size_t slots = library.pins.size() + library.extrasSeen;
        instance.blocks = library.session->NewInstance(
            line.name, LayoutFor(slots, library.entriesSeen, movable_));
        Call(instance, UDM_CALL_DECLARE);
        declared = instance.blocks->ReadSolver();
        if (declared.extraVariableCount <= library.extrasSeen &&
            declared.jacobianEntryCount <= library.entriesSeen) {
            break;
        }
        library.extrasSeen = std::max<std::size_t>(library.extrasSeen, declared.extraVariableCount);
        library.entriesSeen =
            std::max<std::size_t>(library.entriesSeen, declared.jacobianEntryCount);
    }
    instance.extras = declared.extraVariableCount;
    instances_.push_back(std::move(instance));
}

std::vector<LocalEntry> Components::Stamp(std::size_t index) {
    Instance& instance = instances_[index];
    host::Instance& blocks = *instance.blocks;
    const std::string& name = instance.line->name;
    const std::size_t capacity = blocks.layout().entryCapacity;
    for (std::size_t element = 0; element < capacity; ++element) {
        blocks.WriteEntry(element, kUnwritten);
    }
    Call(instance, UDM_CALL_STAMP);
    // The declared entries are the first elements of the arrays: the
    // component's instance block is its own, and the host never reads it.
    const SolverData solver = blocks.ReadSolver();
    const std::size_t count = solver.jacobianEntryCount;
    if (count > capacity) {
        throw SimulationError(name + ": " + std::to_string(count) +
                              " entries declared, more than the " + std::to_string(capacity) +
                              " that the matrix block holds");
    }
    const auto dimension = static_cast<std::int32_t>(variableCount(index));
    std::vector<LocalEntry> entries;
    entries.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const host::Entry entry = blocks.ReadEntry(k);
        if (entry.row == kUnwritten.row && entry.column == kUnwritten.column) {
            throw SimulationError(name + ": declared Jacobian entry " + std::to_string(k) +
                                  " is not written");
        }
        if (entry.row < 0 || entry.row >= dimension || entry.column < 0 ||
            entry.column >= dimension) {
            throw SimulationError(name + ": Jacobian entry " + std::to_string(k) + " at row " +
                                  std::to_string(entry.row) + ", column " +
                                  std::to_string(entry.column) + " lies outside its " +
                                  std::to_string(dimension) + " variables");
        }
        entries.push_back({static_cast<std::size_t>(entry.row),
                           static_cast<std::size_t>(entry.column), entry.value});
    }
    return entries;
}

void Components::Evaluate(std::size_t index, std::span<const double> solution,
                          std::span<double> rhs) {
    Instance& instance = instances_[index];
    host::Instance& blocks = *instance.blocks;
    blocks.WriteVector(kSolutionVector, solution);
    std::fill(rhs.begin(), rhs.end(), std::numeric_limits<double>::quiet_NaN());
    blocks.WriteVector(kRhsVector, rhs);
    Call(instance, UDM_CALL_EVALUATE);
    blocks.ReadVector(kRhsVector, rhs);
    for (std::size_t slot = 0; slot < rhs.size(); ++slot) {
        if (std::isnan(rhs[slot])) {
            throw SimulationError(instance.line->name + ": evaluation (call kind 3) left slot " +
                                  std::to_string(slot) +
                                  " of the right-hand side unwritten or NaN");
        }
    }
}

double Components::Output(std::size_t index, std::size_t output) {
    const double number = static_cast<double>(output + 1);
    double value = 0.0;
    Call(instances_[index], UDM_CALL_GET_OUTPUT, &number, &value);
    return value;
}

}  // namespace rovesk::simulate
