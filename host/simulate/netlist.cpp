#include "host/simulate/netlist.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "host/simulate/number.h"

namespace rovesk::simulate {
namespace {

// A component's instance-name field holds 259 characters and a zero.
constexpr std::size_t kMaxNameLength = 259;

constexpr const char* kNameRule = "1 to 259 letters, digits or '_'";

struct Token {
    std::string_view text;
    Position at;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsName(std::string_view text) {
    if (text.empty() || text.size() > kMaxNameLength) {
        return false;
    }
    for (const char c : text) {
        const bool letterOrDigit =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '_') {
            return false;
        }
    }
    return true;
}

std::string Quoted(std::string_view text) {
    // Appended piece by piece: g++ 12 at -O3 misreads "'" + std::string as an
    // overlapping copy (-Wrestrict).
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}

// Splits one line into tokens at blanks; a '#' starts a comment.
void Tokenize(std::string_view line, std::uint32_t lineNumber, std::vector<Token>& tokens) {
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size() && line[i] != '#') {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
            ++i;
        }
        tokens.push_back(
            {line.substr(start, i - start), {lineNumber, static_cast<std::uint32_t>(start + 1)}});
    }
}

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
    explicit Parser(Netlist& netlist) : netlist_(netlist) {}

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
        Element element;
        element.at = keyword.at;
        if (keyword.text == "mass") {
            element.kind = ElementKind::kMass;
            element.name = NewName({"the mass's", "name"});
            element.node1 = MovingNode({"the mass's", "node"});
            element.parameter = Number({{}, "the mass in kg"}, Sign::kPositive);
        } else if (keyword.text == "spring" || keyword.text == "damper") {
            const bool spring = keyword.text == "spring";
            element.kind = spring ? ElementKind::kSpring : ElementKind::kDamper;
            const std::string_view owner = spring ? "the spring's" : "the damper's";
            element.name = NewName({owner, "name"});
            TwoNodes(element, owner);
            element.parameter = spring ? Number({{}, "the stiffness in N/m"}, Sign::kPositive)
                                       : Number({{}, "the damping in N s/m"}, Sign::kNotNegative);
        } else if (keyword.text == "force" || keyword.text == "velocity") {
            const bool force = keyword.text == "force";
            element.kind = force ? ElementKind::kForce : ElementKind::kVelocity;
            const std::string_view owner = force ? "the force source's" : "the velocity source's";
            element.name = NewName({owner, "name"});
            TwoNodes(element, owner);
            element.waveform = Source(force ? "the force in N" : "the velocity in m/s");
        } else {
            throw netlist_.Error(
                keyword.at, "unknown element " + Quoted(keyword.text) +
                                ": expected mass, spring, damper, force, velocity or component");
        }
        End();
        netlist_.elements.push_back(std::move(element));
    }

  private:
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

    double Number(const What& what, Sign sign) {
        const Token token = Take(what);
        const std::optional<double> value = ReadNumber(token.text);
        if (!value) {
            throw netlist_.Error(
                token.at, "expected " + what.Text() + " as a number, got " + Quoted(token.text));
        }
        if ((sign == Sign::kPositive && !(*value > 0.0)) ||
            (sign == Sign::kNotNegative && *value < 0.0)) {
            throw netlist_.Error(
                token.at, "expected " + what.Text() +
                              (sign == Sign::kPositive ? " above zero" : " of zero or more") +
                              ", got " + Quoted(token.text));
        }
        return *value;
    }

    Waveform Source(std::string_view quantity) {
        Waveform waveform;
        const std::optional<Token> first = Peek();
        if (first && first->text == "step") {
            ++next_;
            waveform.isStep = true;
            waveform.value = Number({{}, quantity, " after the step"}, Sign::kAny);
            waveform.stepTime = Number({{}, "the time of the step in s"}, Sign::kNotNegative);
        } else if (first && !ReadNumber(first->text)) {
            throw netlist_.Error(first->at, "expected " + std::string(quantity) +
                                                " as a number or 'step VALUE TIME', got " +
                                                Quoted(first->text));
        } else {
            waveform.value = Number({{}, quantity, " (a number or 'step VALUE TIME')"}, Sign::kAny);
        }
        return waveform;
    }

    void Component(Position at) {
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
            const std::size_t equals = pin->text.find('=');
            if (equals == std::string_view::npos || equals == 0) {
                throw netlist_.Error(
                    pin->at, "expected a pin connection PIN=NODE, got " + Quoted(pin->text));
            }
            const std::string_view pinName = pin->text.substr(0, equals);
            for (const PinConnection& earlier : component.pins) {
                if (earlier.pin == pinName) {
                    throw netlist_.Error(pin->at, "pin " + Quoted(pinName) + " is connected twice");
                }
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

    Netlist& netlist_;
    std::unordered_map<std::string, std::size_t> nodes_{{"0", kInertialFrame}};
    std::unordered_map<std::string, Position> names_;
    std::vector<Token> tokens_;
    std::size_t next_ = 0;
    Position end_;
};

}  // namespace

NetlistError::NetlistError(const std::string& file, Position at, const std::string& message)
    : std::runtime_error(at.line == 0 ? file + ": " + message
                                      : file + ":" + std::to_string(at.line) + ":" +
                                            std::to_string(at.column) + ": " + message) {}

Netlist ParseNetlist(std::string_view text, const std::string& file, const std::string& directory) {
    Netlist netlist;
    netlist.file = file;
    netlist.directory = directory;
    Parser parser(netlist);
    std::uint32_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        parser.Line(text.substr(0, newline), lineNumber);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    if (netlist.elements.empty() && netlist.components.empty()) {
        throw netlist.Error({}, "the netlist has no elements");
    }
    return netlist;
}

Netlist ReadNetlistFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw NetlistError(path, {}, "cannot read the netlist file");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseNetlist(text.str(), path, std::filesystem::path(path).parent_path().string());
}

std::string_view ExampleNetlist() {
    static constexpr std::string_view kText =
#include "example_netlist.inc"
        ;
    return kText;
}

}  // namespace rovesk::simulate
