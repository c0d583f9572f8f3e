/*
 * Turns a netlist's component lines into live instances and forwards the simulator's calls to
 * them. The constructor takes each line in turn, loading its library or finding it already loaded,
 * then checks the pins, makes the blocks and declares the instance. Later calls find an instance
 * by its index in netlist order and go through its library's contract checker. Whatever the
 * checker refuses passes through one function that throws, so a result is unwrapped only after
 * that check. Instances of one library share its session and checker, and pin nodes lie in one
 * flat array shared by all instances.
 */
#include "host/simulate/components.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "host/simulate/text.h"

namespace rovesk::simulate {
namespace {

// Networks up to this many instances get movable blocks, whose lock counts
// are checked after every call: four handles each, half of the 65536 movable
// handles that a Windows process holds. Larger ones get fixed blocks.
constexpr std::size_t kMaxCountedInstances = 8192;

}  // namespace

std::string InstanceText(const ComponentLine& line) {
    return "instance " + Quoted(line.name) + " (line " + std::to_string(line.at.line) + ")";
}

// Sets movable_ before the loop because Create reads it for each block layout. Instances keep
// pointers to the netlist's lines, so the component list must not be changed afterwards.
Components::Components(const Netlist& netlist, const std::string& library) : netlist_(netlist) {
    movable_ = netlist.components.size() <= kMaxCountedInstances;
    instances_.reserve(netlist.components.size());
    for (const ComponentLine& line : netlist.components) {
        Create(line, Load(line, library));
    }
}

// Members go in reverse order of declaration: the instances' blocks before the sessions that made
// them, and the sessions before host_, which they were given. Reordering the fields would change
// this.
Components::~Components() = default;

const std::string& Components::name(std::size_t instance) const noexcept {
    return instances_[instance].line->name;
}

const ComponentLine& Components::line(std::size_t instance) const noexcept {
    return *instances_[instance].line;
}

// The view points into the shared array and takes its length from the library, since Create pushes
// exactly one node per library pin.
std::span<const std::size_t> Components::pinNodes(std::size_t instance) const noexcept {
    const Instance& i = instances_[instance];
    return {pinNodes_.data() + i.firstPin, i.library->pins.size()};
}

std::size_t Components::extraCount(std::size_t instance) const noexcept {
    return instances_[instance].declared.extras;
}

std::size_t Components::variableCount(std::size_t instance) const noexcept {
    return instances_[instance].declared.dimension();
}

const std::vector<std::string>& Components::outputs(std::size_t instance) const noexcept {
    return instances_[instance].library->outputs;
}

const std::vector<std::string>& Components::outputDescriptions(
    std::size_t instance) const noexcept {
    return instances_[instance].library->outputDescriptions;
}

// Looks up the library by its text first, then by resolved path, so that two spellings of one
// path, such as "a.dll" and "./a.dll", share a session.
Components::Library& Components::Load(const ComponentLine& line,
                                      const std::string& commandLineLibrary) {
    if (const auto known = libraryByText_.find(line.library); known != libraryByText_.end()) {
        return *known->second;
    }
    std::filesystem::path path = line.library == kCommandLineLibrary
                                     ? std::filesystem::path(commandLineLibrary)
                                     : std::filesystem::path(line.library);
    // A relative path in the netlist counts from the netlist's directory: "lib/g.dll" in a netlist
    // under "nets" becomes "nets/lib/g.dll". The command line's path stays relative to the working
    // directory.
    if (line.library != kCommandLineLibrary && path.is_relative() && !netlist_.directory.empty()) {
        path = std::filesystem::path(netlist_.directory) / path;
    }
    // Normalizing is purely textual and follows no symbolic links, so two links to one file get
    // two keys.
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
    library->checker = std::make_unique<host::contract::ContractChecker>(*library->session);
    // A library enters the maps only after this check has passed.
    Checked(*library, library->checker->CheckLoad() && library->checker->clean());
    library->pins = library->checker->description().nodes;
    library->outputs = library->checker->description().outputs;
    for (const host::VariableDescription& entry : library->checker->description().entries) {
        if (entry.kind == UDM_KIND_OUTPUT) {
            library->outputDescriptions.push_back(entry.description);
        }
    }
    // The map owns the library through a pointer, so its address holds while further libraries are
    // added; instances and libraryByText_ keep that address.
    Library& loaded = *libraries_.emplace(key, std::move(library)).first->second;
    libraryByText_.emplace(line.library, &loaded);
    return loaded;
}

std::vector<ComponentMessage> Components::messages() const {
    std::vector<ComponentMessage> messages;
    for (const host::Message& message : host_.messages) {
        messages.push_back({message.source, message.severity, message.text, message.count});
    }
    return messages;
}

// Returns when `ok` is true, even if findings exist. A refusal without any finding is a
// logic_error, as there would be nothing to report.
void Components::Checked(const Library& library, bool ok, const ComponentLine* line) {
    const auto& findings = library.checker->findings();
    if (ok || findings.empty()) {
        if (!ok) {
            throw std::logic_error("a refused call without a finding");
        }
        return;
    }
    // With 3 findings kept and 2 dropped, the first is shown and "4 more" are counted.
    const std::size_t more = findings.size() - 1 + library.checker->dropped();
    std::string text = host::contract::Text(findings.front());
    if (findings.front().instance.empty()) {
        text = Quoted(library.session->library().path()) + ": " + text;
    }
    if (more > 0) {
        text += " (and " + std::to_string(more) + " more finding(s))";
    }
    // Only the text of the netlist error is taken, so the exception thrown stays a
    // SimulationError.
    if (line != nullptr && !findings.front().instance.empty()) {
        // The instance's own line, so that the finding leads to it.
        text = netlist_.Error(line->at, text).what();
    }
    throw SimulationError(text);
}

void Components::Create(const ComponentLine& line, Library& library) {
    // Unknown pins are refused here and unconnected ones in the loop below, before the component
    // is called for this instance.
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
    // firstPin is read before this instance's nodes are pushed: after instances of 3 and 2 pins,
    // the next starts at 5.
    Instance instance{&line, &library, nullptr, pinNodes_.size(), {}};
    for (const std::string& name : library.pins) {
        const auto pin = std::find_if(line.pins.begin(), line.pins.end(),
                                      [&name](const PinConnection& p) { return p.pin == name; });
        if (pin == line.pins.end()) {
            throw netlist_.Error(
                line.at, "pin " + Quoted(name) + " of " + Quoted(line.name) + " is not connected");
        }
        pinNodes_.push_back(pin->node);
    }

    // Blocks sized for what the instance declares, guards around them.
    host::BlockLayout layout;
    layout.movable = movable_;
    instance.blocks = library.session->NewInstance(line.name, layout);
    // The texts are set before Declare, the first call on these blocks.
    instance.blocks->SetTexts(line.texts);
    const std::optional<host::contract::Declared> declared =
        library.checker->Declare(*instance.blocks);
    Checked(library, declared.has_value(), &line);
    instance.declared = *declared;
    // The blocks as declared, and every output the description names found
    // by its name, before the instance takes part.
    Checked(library, library.checker->CheckBlocks(*instance.blocks), &line);
    for (const std::string& output : library.outputs) {
        Checked(library, library.checker->HasOutput(*instance.blocks, output), &line);
    }
    instances_.push_back(std::move(instance));
}

// At index 10 this fetches the record of instance 18 and the blocks of 14, whose record was
// requested at index 6. Near the end of the list the bounds tests skip what does not exist.
void Components::PrefetchAhead(std::size_t index) const noexcept {
    // Far enough for a call's misses to have come back, near enough that
    // the lines are still in the cache when the call comes.
    constexpr std::size_t kBlocksAhead = 4;
    constexpr std::size_t kRecordAhead = 2 * kBlocksAhead;
    if (index + kRecordAhead < instances_.size()) {
        const auto* record =
            reinterpret_cast<const char*>(instances_[index + kRecordAhead].blocks.get());
        // One request per 64 bytes of the record; only its address is used here, so the record
        // itself is not read.
        for (std::size_t at = 0; at < sizeof(host::Instance); at += 64) {
            __builtin_prefetch(record + at);
        }
    }
    if (index + kBlocksAhead < instances_.size()) {
        instances_[index + kBlocksAhead].blocks->Prefetch();
    }
}

std::vector<LocalEntry> Components::Stamp(std::size_t index) {
    Instance& instance = instances_[index];
    Library& library = *instance.library;
    const std::optional<std::vector<host::Entry>> written =
        library.checker->Stamp(*instance.blocks, instance.declared);
    Checked(library, written.has_value(), instance.line);
    std::vector<LocalEntry> entries;
    entries.reserve(written->size());
    for (const host::Entry& entry : *written) {
        // The casts would turn a negative index into a huge one, so they rely on the check above
        // having accepted the entries.
        entries.push_back({static_cast<std::size_t>(entry.row),
                           static_cast<std::size_t>(entry.column), entry.value});
    }
    return entries;
}

void Components::Evaluate(std::size_t index, std::span<const double> solution,
                          std::span<double> rhs) {
    Instance& instance = instances_[index];
    Library& library = *instance.library;
    Checked(library, library.checker->Evaluate(*instance.blocks, instance.declared, solution, rhs),
            instance.line);
}

double Components::Output(std::size_t index, std::size_t output) {
    Instance& instance = instances_[index];
    Library& library = *instance.library;
    // Callers count outputs from 0, the component from 1: index 0 asks for output 1.
    const std::optional<double> value = library.checker->GetOutput(*instance.blocks, output + 1);
    Checked(library, value.has_value(), instance.line);
    return *value;
}

}  // namespace rovesk::simulate
