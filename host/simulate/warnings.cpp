/*
 * Turns likely slips in a netlist into warnings and formats them for display. NumberSlip looks at
 * one number's text and the value read from it, AddNetworkSlips counts the connections of a whole
 * netlist, and UnusedLibrary searches its component lines. NumberSlip and UnusedLibrary return
 * what they find, while AddNetworkSlips puts its warnings straight into a Warnings collection,
 * which drops repeats. Nothing here stops a run: the caller chooses between warning and error when
 * it asks for a Line.
 */
#include "host/simulate/warnings.h"

#include <algorithm>

#include "host/simulate/netlist.h"
#include "host/simulate/text.h"

namespace rovesk::simulate {

std::string_view WarningKindName(WarningKind kind) {
    switch (kind) {
        case WarningKind::kMilli:
            return "milli";
        case WarningKind::kDecimalComma:
            return "decimal-comma";
        case WarningKind::kOneConnection:
            return "one-connection";
        case WarningKind::kUnusedLibrary:
            return "unused-library";
        case WarningKind::kDrift:
            break;
    }
    return "drift";
}

std::string Warning::Line(bool asError) const {
    // Appended piece by piece: g++ 12 at -O3 misreads ":" + std::string as
    // an overlapping copy (-Wrestrict).
    std::string shown = file;
    if (line != 0) {
        shown += ':';
        shown += std::to_string(line);
    }
    shown += asError ? ": error: " : ": warning: ";
    shown += text;
    return shown;
}

void Warnings::Add(Warning warning) {
    // The key copies the file name before the warning is moved from. The text is no part of the
    // key, so of two warnings of one kind on one line the first is kept and the second dropped.
    if (seen_.emplace(warning.kind, warning.file, warning.line).second) {
        warnings_.push_back(std::move(warning));
    }
}

std::optional<Slip> NumberSlip(std::string_view text, double value) {
    // For text of spaces alone find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves
    // an empty text for the check below; back() needs at least one character.
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    if (text.empty()) {
        return std::nullopt;
    }
    const std::string mantissa(text.substr(0, text.size() - 1));
    // M is reported at any size, m only from 1 up: 1500m reads as 1.5 and is reported, while 100m
    // reads as 0.1 and passes as an ordinary milli.
    if (text.back() == 'M' || (text.back() == 'm' && std::abs(value) >= 1.0)) {
        return Slip{WarningKind::kMilli,
                    Quoted(text) + " is " + mantissa + " milli, " + FormatValue(value) +
                        ": M and m are both milli, and there is no mega; for " + mantissa +
                        " million write " + mantissa + "e6"};
    }
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    // Counts the digits right after the first comma. In 1,000k the comma is at 1 and the scan
    // stops at 5, so 5 - 1 - 1 = 3 digits and a slip; 1,5 has one digit and passes.
    std::size_t digits = comma + 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (digits - comma - 1 != 3) {
        return std::nullopt;
    }
    std::string withoutComma(text);
    withoutComma.erase(comma, 1);
    return Slip{WarningKind::kDecimalComma,
                Quoted(text) + " is " + FormatValue(value) +
                    ": its comma is a decimal separator, not one of thousands; for " +
                    withoutComma + " write it without the comma"};
}

void AddNetworkSlips(const Netlist& netlist, Warnings& warnings) {
    std::vector<std::size_t> connections(netlist.nodeNames.size(), 0);
    bool held = false;  // something other than a mass or a force touches the frame
    const Element* firstMass = nullptr;
    for (const Element& element : netlist.elements) {
        // A mass counts for node1 alone and skips the rest of the loop, so it neither adds a
        // connection to node2 nor holds the network.
        ++connections[element.node1];
        if (element.kind == ElementKind::kMass) {
            firstMass = firstMass != nullptr ? firstMass : &element;
            continue;
        }
        ++connections[element.node2];
        // A force does count as a connection at both of its nodes, but it does not hold the
        // network, even when it acts from the frame.
        held = held || (element.kind != ElementKind::kForce &&
                        (element.node1 == kInertialFrame || element.node2 == kInertialFrame));
    }
    for (const ComponentLine& component : netlist.components) {
        for (const PinConnection& pin : component.pins) {
            ++connections[pin.node];
            held = held || pin.node == kInertialFrame;
        }
    }
    // Starts at 1 because node 0 is the frame, which may well have a single connection.
    for (std::size_t node = 1; node < connections.size(); ++node) {
        if (connections[node] == 1) {
            warnings.Add({WarningKind::kOneConnection, netlist.file,
                          netlist.nodeFirstSeen[node].line,
                          "node " + Quoted(netlist.nodeNames[node]) +
                              " has one connection: nothing else is joined to it (a misspelt "
                              "name?)"});
        }
    }
    // A network without a mass gets no drift warning; otherwise the warning sits on the line of
    // the first mass.
    if (!held && firstMass != nullptr) {
        warnings.Add({WarningKind::kDrift, netlist.file, firstMass->at.line,
                      "every node is held to the frame only through masses: nothing but inertia "
                      "ties the network to node 0, so it drifts under any net force (a forgotten "
                      "ground?); tie it to node 0 with a spring, damper, velocity source or "
                      "component"});
    }
}

std::optional<Warning> UnusedLibrary(const Netlist& netlist, const std::string& library) {
    if (std::any_of(
            netlist.components.begin(), netlist.components.end(),
            [](const ComponentLine& line) { return line.library == kCommandLineLibrary; })) {
        return std::nullopt;
    }
    return Warning{WarningKind::kUnusedLibrary, netlist.file, 0,
                   "the library " + Quoted(library) +
                       " given on the command line is used by no component line (none names " +
                       std::string(kCommandLineLibrary) + ")"};
}

}  // namespace rovesk::simulate
