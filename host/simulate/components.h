// The component instances of a network and every call the simulator makes
// into them, in local numbers: a component's variables are its pins (in the
// order its description gives them) followed by the extra variables it
// declares. Mapping them onto the network's unknowns is the assembler's job
// (network.h).
//
// Every call goes through the host's contract checker (host/contract/), the
// same that udm-host check and validate use: the first rule a component
// breaks, on loading or in any call, stops the run with a SimulationError
// that gives the finding as check would, naming the instance. A Windows
// process holds at most 65536 movable blocks, so a network of more than 8192
// instances (four blocks each) gets fixed blocks, which keep no lock count:
// their locks are counted by the stand-in global memory's balance of lock
// calls, and not at all with the system's functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/contract/contract.h"
#include "host/session.h"
#include "host/simulate/netlist.h"

namespace rovesk::simulate {

// A component library that breaks the plug-in contract, or a network whose
// equations cannot be solved.
class SimulationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A message from a component, with the instance whose call brought it; the
// same message from the same instance again is counted, not kept again.
struct ComponentMessage {
    std::string instance;
    int severity;
    std::string text;
    std::size_t count = 1;
};

// An instance as messages name it: "instance 'G' (line 5)".
std::string InstanceText(const ComponentLine& line);

// A Jacobian entry of a component in its local numbers.
struct LocalEntry {
    std::size_t row;
    std::size_t column;
    double value;
};

class Components {
  public:
    // Loads the libraries that the netlist's component lines name (`library`
    // stands for $LIBRARY), creates every instance and declares it (call kind
    // 1). A fault of the netlist, such as an unknown pin or a library that
    // does not load, throws NetlistError at its place; a misbehaving
    // component throws SimulationError. The netlist must outlive the object,
    // which answers its components' callbacks while it lives; only one may
    // live at a time.
    Components(const Netlist& netlist, const std::string& library);
    ~Components();
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;

    std::size_t size() const noexcept { return instances_.size(); }
    const std::string& name(std::size_t instance) const noexcept;
    const ComponentLine& line(std::size_t instance) const noexcept;
    // The netlist node of every pin, in the library's pin order.
    std::span<const std::size_t> pinNodes(std::size_t instance) const noexcept;
    std::size_t extraCount(std::size_t instance) const noexcept;
    std::size_t variableCount(std::size_t instance) const noexcept;
    const std::vector<std::string>& outputs(std::size_t instance) const noexcept;
    const std::vector<std::string>& outputDescriptions(std::size_t instance) const noexcept;

    // Whether every call's locks are checked: always with the stand-in; with
    // the system's functions only while the blocks are movable.
    bool locksCounted() const noexcept { return host::LocksCounted(movable_); }

    // For a loop that calls the instances in order, at instance `instance`:
    // asks the cache for the host records of the instances a few ahead and
    // for the blocks of those nearer (their records having come), so that
    // the cache misses of the calls to come overlap with the calls between
    // instead of stalling each call in turn.
    void PrefetchAhead(std::size_t instance) const noexcept;

    // Call kind 2: the instance's Jacobian entries, each inside its variables.
    std::vector<LocalEntry> Stamp(std::size_t instance);

    // Call kind 3 at `solution` (one value per local variable); fills `rhs`
    // (as many slots) with the right-hand side that the instance wrote.
    void Evaluate(std::size_t instance, std::span<const double> solution, std::span<double> rhs);

    // Call kind 6: output number `output` + 1 of the instance.
    double Output(std::size_t instance, std::size_t output);

    // The component messages kept so far, in order of first arrival (at
    // most host::MessageStore::kMaxKept), and how many others were dropped.
    std::vector<ComponentMessage> messages() const;
    std::size_t droppedMessages() const noexcept { return host_.messages.dropped(); }

  private:
    // A loaded library with its description as a host reads it.
    struct Library {
        std::unique_ptr<host::Session> session;
        std::unique_ptr<host::contract::ContractChecker> checker;  // on *session
        std::vector<std::string> pins;                             // node names, by local number
        std::vector<std::string> outputs;             // output names; output number = index + 1
        std::vector<std::string> outputDescriptions;  // by output
    };

    struct Instance {
        const ComponentLine* line;
        Library* library;
        std::unique_ptr<host::Instance> blocks;
        std::size_t firstPin;  // in pinNodes_
        host::contract::Declared declared;
    };

    Library& Load(const ComponentLine& line, const std::string& commandLineLibrary);
    void Create(const ComponentLine& line, Library& library);
    // Throws the library's first finding when `ok` is false, at the
    // instance's netlist line when the finding names the instance.
    void Checked(const Library& library, bool ok, const ComponentLine* line = nullptr);

    const Netlist& netlist_;
    host::Host host_;
    std::map<std::string, std::unique_ptr<Library>> libraries_;  // by resolved path
    std::map<std::string, Library*> libraryByText_;              // as the netlist names it
    std::vector<Instance> instances_;
    // The netlist node of every instance's pins, instance after instance
    // (declared.nodes each), by pin in the library's order.
    std::vector<std::size_t> pinNodes_;
    bool movable_ = true;
};

}  // namespace rovesk::simulate
