// The command lines of udm-host's commands. Each command declares its
// options once, in a table: the name, the name of its value, its help and
// what takes the value. The usage is made from the same table, and so are
// the messages about a wrong command line.
//
// An option is given as --NAME VALUE or --NAME=VALUE, a flag as --NAME;
// after "--" every argument is an operand. --help (or -h) anywhere prints
// the usage, and the command does nothing else.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rovesk::host {

using Arguments = std::span<const std::string_view>;

// An operand in the order the command takes them, e.g. LIBRARY.
struct Operand {
    std::string_view name;
    std::string_view help;  // each '\n' starts a line of its own
    bool optional = false;  // only the last ones may be
};

struct CommandSpec {
    std::string_view name;  // "simulate"
    std::span<const Operand> operands;
    std::string_view summary;      // one line, for the general help
    std::string_view description;  // what the usage says after its first line
};

// Takes an option's value ("" for a flag) each time the option is given, in
// the order given; returns why it refuses it, or "" when it takes it.
using OptionTaker = std::function<std::string(std::string_view value)>;

struct Option {
    std::string_view name;   // without the dashes: "step"
    std::string_view value;  // its value's name in the usage: "S"; empty for a flag
    std::string_view help;   // each '\n' starts a line of its own
    OptionTaker take;
};

// The takers of the common options: a text kept as given (the last one
// given), and a flag that is set.
OptionTaker KeepText(std::optional<std::string>& slot);
OptionTaker SetFlag(bool& flag);

// An option as it was given, its value "" for a flag: so that a command can
// pass its options on to another.
struct GivenOption {
    std::string_view name;
    std::string_view value;
};

struct CommandLine {
    std::vector<std::string_view> operands;
    std::vector<GivenOption> given;
};

// The command line, or nothing with the exit code: 0 after printing the
// usage on `out` for --help, 2 after saying on `err` what is wrong (with the
// nearest known option for an unknown one).
struct ParsedCommandLine {
    std::optional<CommandLine> line;
    int exitCode = 0;
};
ParsedCommandLine ParseCommandLine(const CommandSpec& command, std::span<const Option> options,
                                   Arguments arguments, std::ostream& out, std::ostream& err);

// "simulate LIBRARY [NETLIST] [OPTIONS]".
std::string Synopsis(const CommandSpec& command, bool hasOptions = true);

// The usage: the synopsis, the description, the operands and the options.
std::string Usage(const CommandSpec& command, std::span<const Option> options);

}  // namespace rovesk::host
