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

#include "host/simulate/method.h"
#include "host/simulate/sources.h"

namespace rovesk::simulate {

// 1-based line and byte column of a place in the netlist.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// A fault in the netlist: what() reads "FILE:LINE:COLUMN: MESSAGE", or
// "FILE: MESSAGE" for a fault of the whole file (line 0).
class NetlistError : public std::runtime_error {
  public:
    NetlistError(const std::string& file, Position at, const std::string& message);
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

    NetlistError Error(Position at, const std::string& message) const {
        return NetlistError(file, at, message);
    }
};

// Reads netlist text; `file` names it in messages and `directory` is where
// relative library paths start. Throws NetlistError at the first fault.
Netlist ParseNetlist(std::string_view text, const std::string& file,
                     const std::string& directory = {});

// Reads the netlist file at `path`; a file that cannot be read is a
// NetlistError of the whole file.
Netlist ReadNetlistFile(const std::string& path);

// The example network that `udm-host simulate` runs when no netlist is given
// (examples/mass-spring-damper.net).
std::string_view ExampleNetlist();
inline constexpr const char* kExampleNetlistName = "<built-in example>";

}  // namespace rovesk::simulate
