/*
 * Turns the text of a netlist into a Netlist and throws at the first fault, with its place in the
 * text. ParseNetlist cuts the text into lines and hands each to a Parser, which picks a reader by
 * the first word and appends to the Netlist. Nodes get their index when first named, by an element
 * or by a component's pin. Initial values wait in a list until Finish, since they may name nodes
 * and springs of later lines. Measures from the command line follow last, after which the whole is
 * checked for name clashes and emptiness.
 */
#include "host/simulate/netlist.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "host/simulate/elements.h"
#include "host/simulate/line_reader.h"
#include "host/simulate/number.h"
#include "host/simulate/parameters.h"
#include "host/simulate/text.h"
#include "host/simulate/tokens.h"

namespace rovesk::simulate {
namespace {

// For the message of Source alone, which compares the words itself; a new shape has to be added in
// both places.
constexpr const char* kShapes = "step, pwl, sine or pulse";

// The state that outlasts a line: the tables of nodes and names, and the initial values put off.
// Line is called for each line in order, then Finish once, then CommandLineMeasure for each
// measure option.
class Parser {
  public:
    // netlist.file must be set before this, because line_ takes it here.
    Parser(Netlist& netlist, std::string_view text, const NetlistInputs& inputs)
        : netlist_(netlist),
          parameters_(netlist, text, inputs.overrides),
          line_(parameters_, netlist.file) {}

    void Line(std::string_view line, std::uint32_t lineNumber) {
        if (!line_.Start(line, lineNumber)) {
            return;
        }
        const Token keyword = line_.Take({});
        if (keyword.text == "component") {
            Component(keyword.at);
            return;
        }
        if (keyword.text == "initial") {
            Initial();
            return;
        }
        if (keyword.text == "transient") {
            Transient(keyword.at);
            return;
        }
        if (keyword.text == "param") {
            Param();
            return;
        }
        if (keyword.text == "measure") {
            // ReadMeasure sees the measures read so far and returns before the new one is
            // appended, so the span it searches stays valid.
            netlist_.measures.push_back(ReadMeasure(line_, keyword.at, netlist_.measures));
            return;
        }
        Element element;
        element.at = keyword.at;
        // Keywords come from KeywordOf, so the words accepted here are those used for the element
        // kinds elsewhere.
        const auto is = [&keyword](ElementKind kind) { return keyword.text == KeywordOf(kind); };
        if (is(ElementKind::kMass)) {
            element.kind = ElementKind::kMass;
            element.name = NewName({"the mass's", "name"});
            // A mass names one node; node2 keeps its default.
            element.node1 = MovingNode({"the mass's", "node"});
            element.parameter =
                line_.Number({{}, "the mass in kg"}, Sign::kPositive, &element.parameterAt);
        } else if (is(ElementKind::kSpring) || is(ElementKind::kDamper)) {
            const bool spring = is(ElementKind::kSpring);
            element.kind = spring ? ElementKind::kSpring : ElementKind::kDamper;
            const std::string_view owner = spring ? "the spring's" : "the damper's";
            element.name = NewName({owner, "name"});
            TwoNodes(element, owner);
            // The stiffness must be above 0, whereas a damping of 0 is accepted.
            element.parameter = spring ? line_.Number({{}, "the stiffness in N/m"}, Sign::kPositive,
                                                      &element.parameterAt)
                                       : line_.Number({{}, "the damping in N s/m"},
                                                      Sign::kNotNegative, &element.parameterAt);
        } else if (is(ElementKind::kForce) || is(ElementKind::kVelocity)) {
            const bool force = is(ElementKind::kForce);
            element.kind = force ? ElementKind::kForce : ElementKind::kVelocity;
            const std::string_view owner = force ? "the force source's" : "the velocity source's";
            element.name = NewName({owner, "name"});
            TwoNodes(element, owner);
            element.waveform = Source(force ? "the force in N" : "the velocity in m/s");
        } else {
            throw line_.Error(keyword.at,
                              "unknown element " + Quoted(keyword.text) +
                                  ": expected mass, spring, damper, force, velocity, component, "
                                  "initial, transient, param or measure");
        }
        // Reached by the element keywords alone; the other readers above consume their line to its
        // end themselves. The element is stored after this, once its whole line has been read.
        line_.End();
        netlist_.elements.push_back(std::move(element));
    }

    // Gives the initial values to the nodes and springs they name, now that
    // every element is known.
    void Finish() {
        // Indexed like nodeNames, so it can be sized only when no further node can appear. Nodes
        // without an `initial` entry start at 0.
        netlist_.initialVelocity.assign(netlist_.nodeNames.size(), 0.0);
        // The keys are views into the names held by netlist_.elements, which must not grow or move
        // while this map is in use. Components are left out, so `.F` after a component's name is
        // refused below.
        std::unordered_map<std::string_view, std::size_t> elementByName;
        for (std::size_t i = 0; i < netlist_.elements.size(); ++i) {
            elementByName.emplace(netlist_.elements[i].name, i);
        }
        // Keyed by the quantity as written: v(a) and a.F are two different entries, while v(a) on
        // two lines is a fault that names the first line.
        std::unordered_map<std::string, Position> given;
        for (const InitialValue& initial : initials_) {
            const std::string quantity =
                initial.velocity ? "v(" + initial.name + ")" : initial.name + ".F";
            const auto [first, added] = given.try_emplace(quantity, initial.at);
            if (!added) {
                throw line_.Error(initial.at, Quoted(quantity) + " is given twice, first on line " +
                                                  std::to_string(first->second.line));
            }
            if (initial.velocity) {
                // Looked up with find rather than NodeOf, which would turn a misspelled name into
                // a new node.
                const auto node = nodes_.find(initial.name);
                if (node == nodes_.end()) {
                    throw line_.Error(initial.at,
                                      "node " + Quoted(initial.name) + " is in no element");
                }
                // Refused whatever the value, even 0.
                if (node->second == kInertialFrame) {
                    throw line_.Error(initial.at,
                                      "node 0 is the inertial frame: its velocity is 0");
                }
                netlist_.initialVelocity[node->second] = initial.value;
                continue;
            }
            const auto element = elementByName.find(initial.name);
            // An unknown name and an element of another kind get the same message.
            if (element == elementByName.end() ||
                netlist_.elements[element->second].kind != ElementKind::kSpring) {
                throw line_.Error(initial.at, "expected a spring before '.F', got " +
                                                  Quoted(initial.name) +
                                                  ": only springs are given an initial force");
            }
            netlist_.elements[element->second].initialForce = initial.value;
        }
    }

    // The text of a measure line without its keyword, from the command line
    // (--measure): its faults and slips are the option's.
    void CommandLineMeasure(const std::string& text) {
        line_.SetFile("--measure " + Quoted(text));
        parameters_.SetSource(line_.file());
        if (!line_.Start(text, 1)) {
            // The empty position has no line or column to show, as there is no word to point at.
            throw line_.Error({},
                              "expected a measure, NAME KIND COLUMN ..., but the text is empty");
        }
        // The text lacks the keyword, so its first character stands in as the measure's position.
        netlist_.measures.push_back(ReadMeasure(line_, {1, 1}, netlist_.measures));
    }

  private:
    // One entry of an `initial` line, kept with its position so that Finish can still report where
    // it stood.
    struct InitialValue {
        std::string name;  // of the node or the spring
        bool velocity;     // v(NODE), or SPRING.F
        Position at;
        double value;
    };

    // initial QUANTITY VALUE [QUANTITY VALUE ...], QUANTITY v(NODE) or SPRING.F
    void Initial() {
        // The body runs before the first look ahead, so a bare `initial` fails in Take instead of
        // passing as an empty list.
        do {
            const Token quantity = line_.Take({{}, "v(NODE) or SPRING.F"});
            const std::string_view text = quantity.text;
            InitialValue initial{{}, false, quantity.at, 0.0};
            // v(m1) gives m1 and k1.F gives k1. The sizes rule out v() and .F, which leave the
            // name empty for the check below, together with text of neither form.
            if (text.starts_with("v(") && text.ends_with(")") && text.size() > 3) {
                initial.velocity = true;
                initial.name = std::string(text.substr(2, text.size() - 3));
            } else if (text.ends_with(".F") && text.size() > 2) {
                initial.name = std::string(text.substr(0, text.size() - 2));
            }
            if (!IsName(initial.name)) {
                throw line_.Error(quantity.at, "expected v(NODE) or SPRING.F, got " + Quoted(text));
            }
            initial.value = line_.Number({{},
                                          initial.velocity ? "the initial velocity in m/s"
                                                           : "the spring's initial force in N"},
                                         Sign::kAny);
            initials_.push_back(std::move(initial));
        } while (line_.Peek());
    }

    // param NAME=VALUE [NAME=VALUE ...]
    void Param() {
        // Each definition is handed on before the next word is taken, so they arrive in the order
        // written.
        do {
            parameters_.Define(line_.Take({{}, "a parameter NAME=VALUE"}));
        } while (line_.Peek());
    }

    // transient STEP STOP [METHOD]
    void Transient(Position at) {
        // Refused rather than overriding the first, so the step and stop in force do not depend on
        // the order of lines.
        if (netlist_.analysis) {
            throw line_.Error(at, "a second transient line: the first is on line " +
                                      std::to_string(netlist_.analysis->at.line));
        }
        Analysis analysis;
        analysis.at = at;
        analysis.step = line_.Number({{}, "the step in s"}, Sign::kPositive);
        // A stop of 0 is allowed, a step of 0 is not.
        analysis.stop = line_.Number({{}, "the stop time in s"}, Sign::kNotNegative);
        if (const std::optional<Token> method = line_.Peek()) {
            line_.Skip();
            // Without a method word the field stays empty, which leaves the choice to the reader
            // of the Analysis.
            analysis.method = MethodNamed(method->text);
            if (!analysis.method) {
                throw line_.Error(
                    method->at, "expected the method, euler or bdf2, got " + Quoted(method->text));
            }
        }
        line_.End();
        netlist_.analysis = analysis;
    }

    // A name that no element before has taken.
    std::string NewName(const What& what) {
        const Token token = line_.Take(what);
        if (!IsName(token.text)) {
            throw line_.Error(token.at, "expected " + what.Text() + " (" + kNameRule + "), got " +
                                            Quoted(token.text));
        }
        // One lookup both tests and records the name. If it is taken, `first` is the earlier
        // entry, whose line goes into the message.
        const auto [first, added] = names_.try_emplace(std::string(token.text), token.at);
        if (!added) {
            throw line_.Error(token.at, "the name " + Quoted(token.text) +
                                            " is taken by the element on line " +
                                            std::to_string(first->second.line));
        }
        return std::string(token.text);
    }

    // Gives the index of the node of that name, adding it at first sight. The token is passed in,
    // not taken from the line, because a component's node is just the part of a word after '='.
    std::size_t NodeOf(const Token& token, const What& what) {
        if (!IsName(token.text)) {
            throw line_.Error(token.at, "expected " + what.Text() + " (a node name of " +
                                            kNameRule + "), got " + Quoted(token.text));
        }
        const auto [found, added] =
            nodes_.try_emplace(std::string(token.text), netlist_.nodeNames.size());
        if (added) {
            netlist_.nodeNames.emplace_back(token.text);
            netlist_.nodeFirstSeen.push_back(token.at);
        }
        return found->second;
    }

    std::size_t MovingNode(const What& what) {
        const Token token = line_.Take(what);
        const std::size_t node = NodeOf(token, what);
        // NodeOf accepts 0, which the ends of springs, dampers and sources may use; a mass may
        // not.
        if (node == kInertialFrame) {
            throw line_.Error(token.at, "expected " + what.Text() +
                                            " other than 0: node 0 is the inertial frame");
        }
        return node;
    }

    void TwoNodes(Element& element, std::string_view owner) {
        const What first{owner, "first node"};
        const What second{owner, "second node"};
        element.node1 = NodeOf(line_.Take(first), first);
        const Token token = line_.Take(second);
        element.node2 = NodeOf(token, second);
        // Equal indices mean equal names, so comparing them is enough. Node 0 may be either end,
        // but not both.
        if (element.node2 == element.node1) {
            throw line_.Error(token.at, "expected " + second.Text() +
                                            " to differ from its first, got " + Quoted(token.text) +
                                            " twice");
        }
    }

    // Looks at the first word without taking it: a shape's word is skipped and its reader goes on
    // from there, while a plain number is left for Number at the end. With no word left, shape is
    // empty and Number meets the end of the line.
    Waveform Source(std::string_view quantity) {
        const std::optional<Token> first = line_.Peek();
        const std::string_view shape = first ? first->text : std::string_view();
        if (shape == "step") {
            line_.Skip();
            // Read into a variable first because C++ does not fix the order in which arguments are
            // evaluated: two reads inside the call could swap value and time.
            const double value = line_.Number({{}, quantity, " after the step"}, Sign::kAny);
            return Waveform::Step(
                value, line_.Number({{}, "the time of the step in s"}, Sign::kNotNegative));
        }
        if (shape == "pwl") {
            line_.Skip();
            return Pwl(quantity);
        }
        if (shape == "sine") {
            line_.Skip();
            return Sine(quantity);
        }
        if (shape == "pulse") {
            line_.Skip();
            return Pulse(quantity);
        }
        // Catches words that are no number at all, to list the shapes in the message. An
        // expression in braces, or a number with another fault, goes on to Number.
        if (first && !first->text.starts_with('{') &&
            ReadNumber(first->text).fault == NumberFault::kNotANumber) {
            throw line_.Error(first->at, "expected " + std::string(quantity) +
                                             " as a number or a waveform (" + kShapes + "), got " +
                                             Quoted(first->text));
        }
        return Waveform::Constant(
            line_.Number({{}, quantity, " (a number or a waveform)"}, Sign::kAny));
    }

    // pwl T1 V1 T2 V2 ...: times ascending; two equal times make a jump.
    Waveform Pwl(std::string_view quantity) {
        std::vector<double> times, values;
        do {
            const double time = line_.Number({{}, "the time of a point in s"}, Sign::kNotNegative);
            // The checks stand before the value is read, while Last still gives the word of the
            // time.
            const Token& token = line_.Last();
            const std::size_t n = times.size();
            if (n > 0 && time < times[n - 1]) {
                throw line_.Error(token.at,
                                  "expected the times of the points in ascending "
                                  "order, got " +
                                      Quoted(token.text) + " after a later time");
            }
            // As the times ascend, looking at the last two is enough. Times 0 1 1 2 pass with a
            // jump at 1, but 0 1 1 1 fails at the third 1.
            if (n > 1 && time == times[n - 1] && time == times[n - 2]) {
                throw line_.Error(token.at,
                                  "expected at most two points at one time (a "
                                  "jump), got a third at " +
                                      Quoted(token.text));
            }
            times.push_back(time);
            values.push_back(line_.Number({{}, quantity, " at that time"}, Sign::kAny));
        } while (line_.Peek());
        return Waveform::Pwl(times, values);
    }

    // sine OFFSET AMPLITUDE FREQUENCY [DELAY [PHASE]]
    Waveform Sine(std::string_view quantity) {
        const double offset = line_.Number({{}, quantity, ", the sine's offset"}, Sign::kAny);
        const double amplitude = line_.Number({{}, "the sine's amplitude"}, Sign::kAny);
        const double frequency =
            line_.Number({{}, "the sine's frequency in Hz"}, Sign::kNotNegative);
        // Optional values go by position, so a phase can be given only after a delay; write a
        // delay of 0 to set the phase alone.
        const double delay =
            line_.Peek() ? line_.Number({{}, "the sine's delay in s"}, Sign::kNotNegative) : 0.0;
        const double phase =
            line_.Peek() ? line_.Number({{}, "the sine's phase in degrees"}, Sign::kAny) : 0.0;
        return Waveform::Sine(offset, amplitude, frequency, delay, phase);
    }

    // pulse LOW HIGH DELAY RISE FALL WIDTH [PERIOD]
    Waveform Pulse(std::string_view quantity) {
        const double low = line_.Number({{}, quantity, ", the pulse's low value"}, Sign::kAny);
        const double high = line_.Number({{}, "the pulse's high value"}, Sign::kAny);
        const double delay = line_.Number({{}, "the pulse's delay in s"}, Sign::kNotNegative);
        const double rise = line_.Number({{}, "the pulse's rise time in s"}, Sign::kNotNegative);
        const double fall = line_.Number({{}, "the pulse's fall time in s"}, Sign::kNotNegative);
        const double width = line_.Number({{}, "the pulse's width in s"}, Sign::kNotNegative);
        // 0 stands for no period given. It cannot be confused with a written one, which must be
        // positive.
        double period = 0.0;
        if (line_.Peek()) {
            period = line_.Number({{}, "the pulse's period in s"}, Sign::kPositive);
            // Rise 1, width 2 and fall 1 need a period of 4 or more. The delay is not part of the
            // sum.
            if (period < rise + width + fall) {
                const Token& token = line_.Last();
                throw line_.Error(token.at,
                                  "expected the pulse's period in s to hold its rise, width "
                                  "and fall, got " +
                                      Quoted(token.text));
            }
        }
        return Waveform::Pulse(low, high, delay, rise, fall, width, period);
    }

    void Component(Position at) {
        // The views kept here belong to the component line before, whose pins must not count for
        // this one.
        pinsSeen_.clear();
        ComponentLine component;
        component.at = at;
        component.name = NewName({"the component's", "name"});
        const Token library = line_.Take({"the component's", "library ($LIBRARY or a path)"});
        // A pin where the library should be means the library was left out; without this check,
        // A=n1 would be taken as a path.
        if (library.text.find('=') != std::string_view::npos) {
            throw line_.Error(library.at,
                              "expected the component's library ($LIBRARY or a path) before "
                              "its pins, got " +
                                  Quoted(library.text));
        }
        component.library = std::string(library.text);
        component.libraryAt = library.at;
        while (const std::optional<Token> pin = line_.Peek()) {
            line_.Skip();
            // Tried before the pins, as text1=abc also has the form PIN=NODE. A pin called text1,
            // text2 or text3 can thus not be connected, while text4=n1 is read as a pin.
            if (Text(component, *pin)) {
                continue;
            }
            const std::size_t equals = pin->text.find('=');
            // Refuses a word without '=' and one with nothing before it. An empty node after '='
            // is left to the name check in NodeOf.
            if (equals == std::string_view::npos || equals == 0) {
                throw line_.Error(pin->at,
                                  "expected a pin connection PIN=NODE, got " + Quoted(pin->text));
            }
            const std::string_view pinName = pin->text.substr(0, equals);
            if (!pinsSeen_.insert(pinName).second) {
                throw line_.Error(pin->at, "pin " + Quoted(pinName) + " is connected twice");
            }
            // The copy makes a fault of the node point at the node, not at the pin: for A1=n2 at
            // column 10, the '=' is at offset 2 and the node at column 13.
            Token node = *pin;
            node.text = pin->text.substr(equals + 1);
            node.at.column += static_cast<std::uint32_t>(equals + 1);
            const std::string owner = "the node of pin " + Quoted(pinName);
            const std::size_t index = NodeOf(node, {{}, owner});
            component.pins.push_back({std::string(pinName), index, pin->at});
        }
        netlist_.components.push_back(std::move(component));
    }

    // text1=VALUE, text2=... or text3=...: the instance's text for selector
    // 1.0, 2.0 or 3.0, as written or between double quotes.
    bool Text(ComponentLine& component, const Token& token) {
        const std::string_view text = token.text;
        // The shortest match, text1= with an empty value, has 6 characters. The size is tested
        // first so that text[4] and text[5] exist when they are read.
        if (text.size() < 6 || !text.starts_with("text") || text[5] != '=' || text[4] < '1' ||
            text[4] > '3') {
            return false;
        }
        const auto number = static_cast<std::size_t>(text[4] - '1');
        // An optional, so that an empty text given as text1= differs from no text and still counts
        // as given when repeated.
        std::optional<std::string>& slot = component.texts[number];
        if (slot) {
            throw line_.Error(token.at, Quoted(text.substr(0, 5)) + " is given twice");
        }
        std::string_view value = text.substr(6);
        if (value.starts_with('"')) {
            // A lone quote both starts and ends the value, so the size is needed to see that its
            // partner is missing.
            if (value.size() < 2 || !value.ends_with('"')) {
                throw line_.Error(
                    token.at, "expected a closing '\"' at the end of " + Quoted(text.substr(0, 5)));
            }
            value = value.substr(1, value.size() - 2);
        }
        // Covers both forms: a quote in the middle of an unquoted value and one left after the
        // outer pair is removed.
        if (value.find('"') != std::string_view::npos) {
            throw line_.Error(token.at, "expected " + Quoted(text.substr(0, 5)) +
                                            " without '\"' inside, got " + Quoted(text));
        }
        slot = std::string(value);
        return true;
    }

    Netlist& netlist_;
    // Must stay above line_, whose initializer uses it: members are initialized in the order of
    // declaration.
    Parameters parameters_;
    LineReader line_;
    // Holds the inertial frame from the start, so a netlist can use node 0 without its being
    // counted as new.
    std::unordered_map<std::string, std::size_t> nodes_{{"0", kInertialFrame}};
    std::unordered_map<std::string, Position> names_;
    std::unordered_set<std::string_view> pinsSeen_;  // of the component line being read
    std::vector<InitialValue> initials_;
};

}  // namespace

// A line of 0 marks a fault without a place: the message is then `file: text`, otherwise
// `file:line:column: text`.
NetlistError::NetlistError(const std::string& file, Position at, const std::string& message)
    : std::runtime_error(at.line == 0 ? file + ": " + message
                                      : file + ":" + std::to_string(at.line) + ":" +
                                            std::to_string(at.column) + ": " + message) {}

Netlist ParseNetlist(std::string_view text, const std::string& file, const std::string& directory,
                     const NetlistInputs& inputs) {
    Netlist netlist;
    netlist.file = file;
    netlist.directory = directory;
    Parser parser(netlist, text, inputs);
    std::uint32_t lineNumber = 0;
    // Ends when the text is used up, so a last line without a newline is still read, and a final
    // newline adds no empty line: "a\nb" and "a\nb\n" both give two lines.
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        // Tested on the whole line before any of it is parsed, so even a NUL within text the
        // parser would skip is reported. Columns count from 1.
        if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
            throw netlist.Error({lineNumber, static_cast<std::uint32_t>(nul + 1)},
                                "a NUL byte: a netlist is text, and a name or number would end "
                                "at it");
        }
        parser.Line(line, lineNumber);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    // Before the measures of the command line, whose first call changes the file that the parser's
    // faults name.
    parser.Finish();
    for (const std::string& measure : inputs.measures) {
        parser.CommandLineMeasure(measure);
    }
    // Checked once everything is read, because a `param` line may follow the measure it clashes
    // with, and command-line measures come last of all.
    for (const Measure& measure : netlist.measures) {
        for (const Parameter& parameter : netlist.parameters) {
            if (parameter.name == measure.name) {
                throw NetlistError(measure.file, measure.at,
                                   "the measure " + Quoted(measure.name) +
                                       " takes the name of the parameter on line " +
                                       std::to_string(parameter.at.line));
            }
        }
    }
    // Components alone are enough. A missing `transient` line is not a fault here; analysis then
    // stays empty.
    if (netlist.elements.empty() && netlist.components.empty()) {
        throw netlist.Error({}, "the netlist has no elements");
    }
    // What it finds goes into the warnings and is returned with the netlist.
    AddNetworkSlips(netlist, netlist.warnings);
    // The netlist lives through the run: without the room its lists grew
    // into, a large one takes a quarter less.
    netlist.nodeNames.shrink_to_fit();
    netlist.nodeFirstSeen.shrink_to_fit();
    netlist.elements.shrink_to_fit();
    netlist.components.shrink_to_fit();
    netlist.initialVelocity.shrink_to_fit();
    return netlist;
}

std::string ReadNetlistText(const std::string& path) {
    // Binary mode keeps the bytes as they are on every platform, so columns count what the file
    // holds.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw NetlistError(path, {}, "cannot read the netlist file");
    }
    std::ostringstream text;
    // An empty file yields an empty string, which ParseNetlist then refuses for having no
    // elements.
    text << in.rdbuf();
    return text.str();
}

// The directory comes from the path as given; for a bare file name it is empty.
Netlist ReadNetlistFile(const std::string& path, const NetlistInputs& inputs) {
    return ParseNetlist(ReadNetlistText(path), path,
                        std::filesystem::path(path).parent_path().string(), inputs);
}

std::string_view ExampleNetlist() {
    // Static, and built from text included at compile time, so the view returned stays valid for
    // the whole program and no file is read at run time.
    static constexpr std::string_view kText =
#include "example_netlist.inc"
        ;
    return kText;
}

}  // namespace rovesk::simulate
