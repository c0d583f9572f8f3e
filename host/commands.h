// The commands of udm-host. Each takes the arguments after its name, writes
// its report to out and its errors to err, and returns the exit code. Every
// command answers --help on out with exit code 0.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rovesk::host {

using Arguments = std::span<const std::string_view>;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the component misbehaved or failed to load
inline constexpr int kExitUsage = 2;    // the command line is wrong

inline constexpr std::string_view kVersion = "udm-host 1.0.0";

// describe LIBRARY [--json]
int DescribeCommand(Arguments arguments, std::ostream& out, std::ostream& err);
// check LIBRARY [--json]
int CheckCommand(Arguments arguments, std::ostream& out, std::ostream& err);
// validate LIBRARY [--json] [--timeout S] (host/validate/).
int ValidateCommand(Arguments arguments, std::ostream& out, std::ostream& err);
// The hidden command that validate starts each case group with:
// case-group NAME LIBRARY. It reports on out, one JSON object a line.
int CaseGroupCommand(Arguments arguments, std::ostream& out, std::ostream& err);
// simulate LIBRARY [NETLIST] --step S --stop T [--csv FILE] (host/simulate/).
int SimulateCommand(Arguments arguments, std::ostream& out, std::ostream& err);

// The command line of a command on one library.
struct LibraryOptions {
    std::string library;
    bool json = false;
    std::optional<double> timeout;  // --timeout S, where the command takes it
    // --text1 T, --text2 T, --text3 T, where the command takes them: the
    // instance's texts 1 to 3 (InstanceTexts of host/callbacks.h).
    std::array<std::optional<std::string>, 3> texts;
    // --report NAME, for case-group alone: the report channel that
    // validate gave it (platform/child_process.h).
    std::optional<std::string> report;
};

// The texts as options again, for a command that passes them on.
std::vector<std::string> TextArguments(const LibraryOptions& options);

// Reads LIBRARY and the flags. Returns the options, or the exit code: 0
// after printing `usage` for --help, 2 after saying what is wrong.
struct ParsedOptions {
    std::optional<LibraryOptions> options;
    int exitCode = kExitOk;
};
struct OptionsTaken {
    bool timeout = false;
    bool texts = false;
    bool report = false;
};
ParsedOptions ParseLibraryOptions(Arguments arguments, std::string_view command,
                                  std::string_view usage, OptionsTaken taken, std::ostream& out,
                                  std::ostream& err);

}  // namespace rovesk::host
