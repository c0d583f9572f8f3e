#include "host/simulate/netlist.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "host/simulate/number.h"
#include "host/simulate/parameters.h"
#include "host/simulate/text.h"
#include "host/simulate/tokens.h"

namespace rovesk::simulate {
namespace {

constexpr const char* kShapes = "step, pwl, sine or pulse";

enum class Sign { kPositive, kNotNegative, kAny };

// What a field holds, as a message says it: an owner ("the spring's") and
// the field ("second node"). The text is put together only for a message.
struct What {
    std::string_view owner;
    std::string_view field;
    std::string_view detail = {};  // " (a number or ...)" after the field

    std::string Text() const {
        std::string text(owner);
        text += owner.empty() ? "" : " ";
        text += field;
        text += detail;
        return text;
    }
};

class Parser {
  public:
    Parser(Netlist& netlist, std::string_view text, const NetlistInputs& inputs)
        : netlist_(netlist), parameters_(netlist, text, inputs.overrides) {}

    void Line(std::string_view line, std::uint32_t lineNumber) {
        Tokenize(line, lineNumber, tokens_);
        next_ = 0;
        if (tokens_.empty()) {
            return;
        }
        const Token& last = tokens_.back();
        end_ = {lineNumber, last.at.column + static_cast<std::uint32_t>(last.text.size())};

        const Token keyword = tokens_[next_++];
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
        Element element;
        element.at = keyword.at;
        if (keyword.text == "mass") {
            element.kind = ElementKind::kMass;
            element.name = NewName({"the mass's", "name"});
            element.node1 = MovingNode({"the mass's", "node"});
            element.parameter =
                Number({{}, "the mass in kg"}, Sign::kPositive, &element.parameterAt);
        } else if (keyword.text == "spring" || keyword.text == "damper") {
            const bool spring = keyword.text == "spring";
            element.kind = spring ? ElementKind::kSpring : ElementKind::kDamper;
            const std::string_view owner = spring ? "the spring's" : "the damper's";
            element.name = NewName({owner, "name"});
            TwoNodes(element, owner);
            element.parameter =
                spring ? Number({{}, "the stiffness in N/m"}, Sign::kPositive, &element.parameterAt)
                       : Number({{}, "the damping in N s/m"}, Sign::kNotNegative,
                                &element.parameterAt);
        } else if (keyword.text == "force" || keyword.text == "velocity") {
            const bool force = keyword.text == "force";
            element.kind = force ? ElementKind::kForce : ElementKind::kVelocity;
            const std::string_view owner = force ? "the force source's" : "the velocity source's";
            element.name = NewName({owner, "name"});
            TwoNodes(element, owner);
            element.waveform = Source(force ? "the force in N" : "the velocity in m/s");
        } else {
            throw netlist_.Error(keyword.at,
                                 "unknown element " + Quoted(keyword.text) +
                                     ": expected mass, spring, damper, force, velocity, component, "
                                     "initial, transient or param");
        }
        End();
        netlist_.elements.push_back(std::move(element));
    }

    // Gives the initial values to the nodes and springs they name, now that
    // every element is known.
    void Finish() {
        netlist_.initialVelocity.assign(netlist_.nodeNames.size(), 0.0);
        std::unordered_map<std::string_view, std::size_t> elementByName;
        for (std::size_t i = 0; i < netlist_.elements.size(); ++i) {
            elementByName.emplace(netlist_.elements[i].name, i);
        }
        std::unordered_map<std::string, Position> given;
        for (const InitialValue& initial : initials_) {
            const std::string quantity =
                initial.velocity ? "v(" + initial.name + ")" : initial.name + ".F";
            const auto [first, added] = given.try_emplace(quantity, initial.at);
            if (!added) {
                throw netlist_.Error(initial.at, Quoted(quantity) +
                                                     " is given twice, first on line " +
                                                     std::to_string(first->second.line));
            }
            if (initial.velocity) {
                const auto node = nodes_.find(initial.name);
                if (node == nodes_.end()) {
                    throw netlist_.Error(initial.at,
                                         "node " + Quoted(initial.name) + " is in no element");
                }
                if (node->second == kInertialFrame) {
                    throw netlist_.Error(initial.at,
                                         "node 0 is the inertial frame: its velocity is 0");
                }
                netlist_.initialVelocity[node->second] = initial.value;
                continue;
            }
            const auto element = elementByName.find(initial.name);
            if (element == elementByName.end() ||
                netlist_.elements[element->second].kind != ElementKind::kSpring) {
                throw netlist_.Error(initial.at, "expected a spring before '.F', got " +
                                                     Quoted(initial.name) +
                                                     ": only springs are given an initial force");
            }
            netlist_.elements[element->second].initialForce = initial.value;
        }
    }

  private:
    struct InitialValue {
        std::string name;  // of the node or the spring
        bool velocity;     // v(NODE), or SPRING.F
        Position at;
        double value;
    };

    // initial QUANTITY VALUE [QUANTITY VALUE ...], QUANTITY v(NODE) or SPRING.F
    void Initial() {
        do {
            const Token quantity = Take({{}, "v(NODE) or SPRING.F"});
            const std::string_view text = quantity.text;
            InitialValue initial{{}, false, quantity.at, 0.0};
            if (text.starts_with("v(") && text.ends_with(")") && text.size() > 3) {
                initial.velocity = true;
                initial.name = std::string(text.substr(2, text.size() - 3));
            } else if (text.ends_with(".F") && text.size() > 2) {
                initial.name = std::string(text.substr(0, text.size() - 2));
            }
            if (!IsName(initial.name)) {
                throw netlist_.Error(quantity.at,
                                     "expected v(NODE) or SPRING.F, got " + Quoted(text));
            }
            initial.value = Number({{},
                                    initial.velocity ? "the initial velocity in m/s"
                                                     : "the spring's initial force in N"},
                                   Sign::kAny);
            initials_.push_back(std::move(initial));
        } while (Peek());
    }

    // param NAME=VALUE [NAME=VALUE ...]
    void Param() {
        do {
            parameters_.Define(Take({{}, "a parameter NAME=VALUE"}));
        } while (Peek());
    }

    // transient STEP STOP [METHOD]
    void Transient(Position at) {
        if (netlist_.analysis) {
            throw netlist_.Error(at, "a second transient line: the first is on line " +
                                         std::to_string(netlist_.analysis->at.line));
        }
        Analysis analysis;
        analysis.at = at;
        analysis.step = Number({{}, "the step in s"}, Sign::kPositive);
        analysis.stop = Number({{}, "the stop time in s"}, Sign::kNotNegative);
        if (const std::optional<Token> method = Peek()) {
            ++next_;
            analysis.method = MethodNamed(method->text);
            if (!analysis.method) {
                throw netlist_.Error(
                    method->at, "expected the method, euler or bdf2, got " + Quoted(method->text));
            }
        }
        End();
        netlist_.analysis = analysis;
    }

    Token Take(const What& what) {
        if (next_ == tokens_.size()) {
            throw netlist_.Error(end_, "expected " + what.Text() + ", but the line ends");
        }
        return tokens_[next_++];
    }

    std::optional<Token> Peek() const {
        return next_ == tokens_.size() ? std::nullopt : std::optional<Token>(tokens_[next_]);
    }

    void End() {
        if (next_ != tokens_.size()) {
            const Token& extra = tokens_[next_];
            throw netlist_.Error(extra.at,
                                 "unexpected " + Quoted(extra.text) + ": the element is complete");
        }
    }

    // A name that no element before has taken.
    std::string NewName(const What& what) {
        const Token token = Take(what);
        if (!IsName(token.text)) {
            throw netlist_.Error(token.at, "expected " + what.Text() + " (" + kNameRule +
                                               "), got " + Quoted(token.text));
        }
        const auto [first, added] = names_.try_emplace(std::string(token.text), token.at);
        if (!added) {
            throw netlist_.Error(token.at, "the name " + Quoted(token.text) +
                                               " is taken by the element on line " +
                                               std::to_string(first->second.line));
        }
        return std::string(token.text);
    }

    std::size_t NodeOf(const Token& token, const What& what) {
        if (!IsName(token.text)) {
            throw netlist_.Error(token.at, "expected " + what.Text() + " (a node name of " +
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
        const Token token = Take(what);
        const std::size_t node = NodeOf(token, what);
        if (node == kInertialFrame) {
            throw netlist_.Error(token.at, "expected " + what.Text() +
                                               " other than 0: node 0 is the inertial frame");
        }
        return node;
    }

    void TwoNodes(Element& element, std::string_view owner) {
        const What first{owner, "first node"};
        const What second{owner, "second node"};
        element.node1 = NodeOf(Take(first), first);
        const Token token = Take(second);
        element.node2 = NodeOf(token, second);
        if (element.node2 == element.node1) {
            throw netlist_.Error(token.at, "expected " + second.Text() +
                                               " to differ from its first, got " +
                                               Quoted(token.text) + " twice");
        }
    }

    // A number, or an expression in braces; `at`, when given, takes its place.
    double Number(const What& what, Sign sign, Position* at = nullptr) {
        const Token token = Take(what);
        const FieldValue read = parameters_.Read(token);
        if (!read) {
            throw netlist_.Error(read.faultAt, "expected " + what.Text() + read.fault);
        }
        const double value = read.value;
        if ((sign == Sign::kPositive && !(value > 0.0)) ||
            (sign == Sign::kNotNegative && value < 0.0)) {
            throw netlist_.Error(
                token.at,
                "expected " + what.Text() +
                    (sign == Sign::kPositive ? " above zero" : " of zero or more") + ", got " +
                    Quoted(token.text) +
                    (token.text.starts_with('{') ? ", which is " + FormatValue(value) : ""));
        }
        if (at != nullptr) {
            *at = token.at;
        }
        return value;
    }

    Waveform Source(std::string_view quantity) {
        const std::optional<Token> first = Peek();
        const std::string_view shape = first ? first->text : std::string_view();
        if (shape == "step") {
            ++next_;
            const double value = Number({{}, quantity, " after the step"}, Sign::kAny);
            return Waveform::Step(value,
                                  Number({{}, "the time of the step in s"}, Sign::kNotNegative));
        }
        if (shape == "pwl") {
            ++next_;
            return Pwl(quantity);
        }
        if (shape == "sine") {
            ++next_;
            return Sine(quantity);
        }
        if (shape == "pulse") {
            ++next_;
            return Pulse(quantity);
        }
        if (first && !first->text.starts_with('{') &&
            ReadNumber(first->text).fault == NumberFault::kNotANumber) {
            throw netlist_.Error(first->at, "expected " + std::string(quantity) +
                                                " as a number or a waveform (" + kShapes +
                                                "), got " + Quoted(first->text));
        }
        return Waveform::Constant(Number({{}, quantity, " (a number or a waveform)"}, Sign::kAny));
    }

    // pwl T1 V1 T2 V2 ...: times ascending; two equal times make a jump.
    Waveform Pwl(std::string_view quantity) {
        std::vector<double> times, values;
        do {
            const double time = Number({{}, "the time of a point in s"}, Sign::kNotNegative);
            const Token& token = tokens_[next_ - 1];
            const std::size_t n = times.size();
            if (n > 0 && time < times[n - 1]) {
                throw netlist_.Error(token.at,
                                     "expected the times of the points in ascending "
                                     "order, got " +
                                         Quoted(token.text) + " after a later time");
            }
            if (n > 1 && time == times[n - 1] && time == times[n - 2]) {
                throw netlist_.Error(token.at,
                                     "expected at most two points at one time (a "
                                     "jump), got a third at " +
                                         Quoted(token.text));
            }
            times.push_back(time);
            values.push_back(Number({{}, quantity, " at that time"}, Sign::kAny));
        } while (Peek());
        return Waveform::Pwl(times, values);
    }

    // sine OFFSET AMPLITUDE FREQUENCY [DELAY [PHASE]]
    Waveform Sine(std::string_view quantity) {
        const double offset = Number({{}, quantity, ", the sine's offset"}, Sign::kAny);
        const double amplitude = Number({{}, "the sine's amplitude"}, Sign::kAny);
        const double frequency = Number({{}, "the sine's frequency in Hz"}, Sign::kNotNegative);
        const double delay =
            Peek() ? Number({{}, "the sine's delay in s"}, Sign::kNotNegative) : 0.0;
        const double phase = Peek() ? Number({{}, "the sine's phase in degrees"}, Sign::kAny) : 0.0;
        return Waveform::Sine(offset, amplitude, frequency, delay, phase);
    }

    // pulse LOW HIGH DELAY RISE FALL WIDTH [PERIOD]
    Waveform Pulse(std::string_view quantity) {
        const double low = Number({{}, quantity, ", the pulse's low value"}, Sign::kAny);
        const double high = Number({{}, "the pulse's high value"}, Sign::kAny);
        const double delay = Number({{}, "the pulse's delay in s"}, Sign::kNotNegative);
        const double rise = Number({{}, "the pulse's rise time in s"}, Sign::kNotNegative);
        const double fall = Number({{}, "the pulse's fall time in s"}, Sign::kNotNegative);
        const double width = Number({{}, "the pulse's width in s"}, Sign::kNotNegative);
        double period = 0.0;
        if (Peek()) {
            period = Number({{}, "the pulse's period in s"}, Sign::kPositive);
            if (period < rise + width + fall) {
                const Token& token = tokens_[next_ - 1];
                throw netlist_.Error(token.at,
                                     "expected the pulse's period in s to hold its rise, width "
                                     "and fall, got " +
                                         Quoted(token.text));
            }
        }
        return Waveform::Pulse(low, high, delay, rise, fall, width, period);
    }

    void Component(Position at) {
        pinsSeen_.clear();
        ComponentLine component;
        component.at = at;
        component.name = NewName({"the component's", "name"});
        const Token library = Take({"the component's", "library ($LIBRARY or a path)"});
        if (library.text.find('=') != std::string_view::npos) {
            throw netlist_.Error(library.at,
                                 "expected the component's library ($LIBRARY or a path) before "
                                 "its pins, got " +
                                     Quoted(library.text));
        }
        component.library = std::string(library.text);
        component.libraryAt = library.at;
        while (const std::optional<Token> pin = Peek()) {
            ++next_;
            if (Text(component, *pin)) {
                continue;
            }
            const std::size_t equals = pin->text.find('=');
            if (equals == std::string_view::npos || equals == 0) {
                throw netlist_.Error(
                    pin->at, "expected a pin connection PIN=NODE, got " + Quoted(pin->text));
            }
            const std::string_view pinName = pin->text.substr(0, equals);
            if (!pinsSeen_.insert(pinName).second) {
                throw netlist_.Error(pin->at, "pin " + Quoted(pinName) + " is connected twice");
            }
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
        if (text.size() < 6 || !text.starts_with("text") || text[5] != '=' || text[4] < '1' ||
            text[4] > '3') {
            return false;
        }
        const auto number = static_cast<std::size_t>(text[4] - '1');
        std::optional<std::string>& slot = component.texts[number];
        if (slot) {
            throw netlist_.Error(token.at, Quoted(text.substr(0, 5)) + " is given twice");
        }
        std::string_view value = text.substr(6);
        if (value.starts_with('"')) {
            if (value.size() < 2 || !value.ends_with('"')) {
                throw netlist_.Error(
                    token.at, "expected a closing '\"' at the end of " + Quoted(text.substr(0, 5)));
            }
            value = value.substr(1, value.size() - 2);
        }
        if (value.find('"') != std::string_view::npos) {
            throw netlist_.Error(token.at, "expected " + Quoted(text.substr(0, 5)) +
                                               " without '\"' inside, got " + Quoted(text));
        }
        slot = std::string(value);
        return true;
    }

    Netlist& netlist_;
    Parameters parameters_;
    std::unordered_map<std::string, std::size_t> nodes_{{"0", kInertialFrame}};
    std::unordered_map<std::string, Position> names_;
    std::unordered_set<std::string_view> pinsSeen_;  // of the component line being read
    std::vector<InitialValue> initials_;
    std::vector<Token> tokens_;
    std::size_t next_ = 0;
    Position end_;
};

}  // namespace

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
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
            throw netlist.Error({lineNumber, static_cast<std::uint32_t>(nul + 1)},
                                "a NUL byte: a netlist is text, and a name or number would end "
                                "at it");
        }
        parser.Line(line, lineNumber);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    parser.Finish();
    if (netlist.elements.empty() && netlist.components.empty()) {
        throw netlist.Error({}, "the netlist has no elements");
    }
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw NetlistError(path, {}, "cannot read the netlist file");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Netlist ReadNetlistFile(const std::string& path, const NetlistInputs& inputs) {
    return ParseNetlist(ReadNetlistText(path), path,
                        std::filesystem::path(path).parent_path().string(), inputs);
}

std::string_view ExampleNetlist() {
    static constexpr std::string_view kText =
#include "example_netlist.inc"
        ;
    return kText;
}

}  // namespace rovesk::simulate
