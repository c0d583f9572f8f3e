// The commands of udm-host. Each takes the arguments after its name, writes
// its report to out and its errors to err, and returns the exit code. Every
// command answers --help on out with its usage and exit code 0; each
// declares its command line once, as a CommandSpec and a table of options
// (host/options.h).
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"

namespace rovesk::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the component misbehaved or failed to load
inline constexpr int kExitUsage = 2;    // the command line is wrong

inline constexpr std::string_view kVersion = "udm-host 1.0.0";

// describe LIBRARY [--json]
extern const CommandSpec kDescribeCommand;
int DescribeCommand(Arguments arguments, std::ostream& out, std::ostream& err);
// check LIBRARY [--json] [--textN T]
extern const CommandSpec kCheckCommand;
int CheckCommand(Arguments arguments, std::ostream& out, std::ostream& err);
// validate LIBRARY [--json] [--timeout S] [--textN T] (host/validate/).
extern const CommandSpec kValidateCommand;
int ValidateCommand(Arguments arguments, std::ostream& out, std::ostream& err);
// The hidden command that validate starts each case group with:
// case-group NAME LIBRARY [--textN T] [--report CHANNEL]. It reports to the
// channel (on out without one), one JSON record a line (group_report.h).
extern const CommandSpec kCaseGroupCommand;
int CaseGroupCommand(Arguments arguments, std::ostream& out, std::ostream& err);
// simulate LIBRARY [NETLIST] [OPTIONS] (host/simulate/).
extern const CommandSpec kSimulateCommand;
int SimulateCommand(Arguments arguments, std::ostream& out, std::ostream& err);

inline constexpr Operand kLibraryOperand{"LIBRARY", "the component library to load"};

// The command line of a command on one library.
struct LibraryOptions {
    std::vector<std::string> operands;  // LIBRARY last
    std::string library;
    bool json = false;
    std::optional<double> timeout;  // --timeout S, where the command takes it
    // --text1 T, --text2 T, --text3 T, where the command takes them: the
    // instance's texts 1 to 3 (InstanceTexts of host/callbacks.h).
    std::array<std::optional<std::string>, 3> texts;
    // --report CHANNEL, for case-group alone: the report channel that
    // validate gave it (platform/child_process.h).
    std::optional<std::string> report;
};

// The texts as options again, for a command that passes them on.
std::vector<std::string> TextArguments(const LibraryOptions& options);

// Reads the operands and the options the command takes. Returns the
// options, or the exit code: 0 after printing the usage for --help, 2 after
// saying what is wrong.
struct ParsedOptions {
    std::optional<LibraryOptions> options;
    int exitCode = kExitOk;
};
struct OptionsTaken {
    bool json = true;
    bool timeout = false;
    bool texts = false;
    bool report = false;
};
ParsedOptions ParseLibraryOptions(const CommandSpec& command, Arguments arguments,
                                  OptionsTaken taken, std::ostream& out, std::ostream& err);

}  // namespace rovesk::host
