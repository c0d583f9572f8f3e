// The netlist of a one-dimensional translational network: host elements
// (masses, springs, dampers, force and velocity sources) and instances of
// component libraries whose pins are connected to nodes. The format is
// described in docs/netlist.md.
//
// Node 0 is the inertial frame: its velocity is zero by definition and it is
// no unknown. Every other node is numbered in order of first mention.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulate/measures.h"
#include "host/simulate/method.h"
#include "host/simulate/position.h"
#include "host/simulate/sources.h"
#include "host/simulate/warnings.h"

namespace rovesk::simulate {

// A fault in the netlist: what() reads "FILE:LINE:COLUMN: MESSAGE", or
// "FILE: MESSAGE" for a fault of the whole file (line 0).
class NetlistError : public std::runtime_error {
  public:
    NetlistError(const std::string& file, Position at, const std::string& message);
};

// A fault of the command line found in the netlist: a value given for a
// parameter that the netlist does not define.
class UnknownParameterError : public NetlistError {
  public:
    using NetlistError::NetlistError;
};

// A parameter of a `param` line, with its value.
struct Parameter {
    std::string name;
    double value = 0.0;
    Position at;
    std::string origin;  // "" from its param line, else what gave its value: "--set m=2"
};

// A parameter's value from outside the netlist, which replaces its param
// line's: `--set NAME=VALUE`, and each run of a sweep.
struct ParameterOverride {
    std::string name;
    std::string value;   // as a field is written: a number or {expression}
    std::string origin;  // for messages: "--set m=2"
};

// What the command line adds to a netlist.
struct NetlistInputs {
    std::vector<ParameterOverride> overrides;
    // Measure lines without the keyword (--measure), read after the
    // netlist's own.
    std::vector<std::string> measures;
};

inline constexpr std::size_t kInertialFrame = 0;  // node "0"

enum class ElementKind { kMass, kSpring, kDamper, kForce, kVelocity };

// A host element between node1 and node2 (a mass: node1 and the frame).
struct Element {
    ElementKind kind;
    std::string name;
    Position at;
    std::size_t node1 = kInertialFrame;
    std::size_t node2 = kInertialFrame;
    double parameter = 0.0;  // mass [kg], stiffness [N/m] or damping [N s/m]
    Position parameterAt;
    Waveform waveform;          // force [N] or velocity [m/s] of a source
    double initialForce = 0.0;  // a spring's force at t = 0 [N], as its force is signed
};

struct PinConnection {
    std::string pin;
    std::size_t node;
    Position at;
};

// An instance of a component library.
struct ComponentLine {
    std::string name;
    Position at;
    std::string library;  // kCommandLineLibrary or a path as written
    Position libraryAt;
    std::vector<PinConnection> pins;
    // text1 to text3: what the host answers to the text queries 1.0 to 3.0
    // for this instance; a text not given fails its query.
    std::array<std::optional<std::string>, 3> texts;
};

// The library named on the command line, as a component line refers to it.
inline constexpr std::string_view kCommandLineLibrary = "$LIBRARY";

// What a `transient` line asks for; the command line overrides each part.
struct Analysis {
    double step = 0.0;  // s
    double stop = 0.0;  // s
    std::optional<Method> method;
    Position at;
};

struct Netlist {
    std::string file;       // the name in messages
    std::string directory;  // where relative library paths start; empty: here
    std::vector<std::string> nodeNames{"0"};
    std::vector<Position> nodeFirstSeen{Position{}};
    std::vector<Element> elements;
    std::vector<ComponentLine> components;
    std::vector<double> initialVelocity;  // by node [m/s]; the frame's is 0
    std::optional<Analysis> analysis;
    std::vector<Parameter> parameters;  // in the order defined
    std::vector<Measure> measures;      // the netlist's, then the command line's
    Warnings warnings;

    NetlistError Error(Position at, const std::string& message) const {
        return NetlistError(file, at, message);
    }
};

// Reads netlist text; `file` names it in messages and `directory` is where
// relative library paths start. Throws NetlistError at the first fault, and
// UnknownParameterError before anything else for an override of no
// parameter.
Netlist ParseNetlist(std::string_view text, const std::string& file,
                     const std::string& directory = {}, const NetlistInputs& inputs = {});

// The text of the netlist file at `path`; a file that cannot be read is a
// NetlistError of the whole file.
std::string ReadNetlistText(const std::string& path);

// Reads the netlist file at `path`, relative library paths starting at its
// directory.
Netlist ReadNetlistFile(const std::string& path, const NetlistInputs& inputs = {});

// The example network that `udm-host simulate` runs when no netlist is given
// (examples/mass-spring-damper.net).
std::string_view ExampleNetlist();
inline constexpr const char* kExampleNetlistName = "<built-in example>";

}  // namespace rovesk::simulate
