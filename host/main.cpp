// udm-host: loads a component library and drives it as the simulator does.
#include <algorithm>
#include <array>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "host/commands.h"
#include "host/report.h"
#include "platform/standard_output.h"

namespace {

using rovesk::host::Arguments;
using rovesk::host::ErrorDocument;
using rovesk::host::WriteDocument;

struct Command {
    std::string_view name;
    std::string_view synopsis;  // empty: a command that validate starts, not listed
    int (*run)(Arguments, std::ostream&, std::ostream&);
};

constexpr std::array kCommands{
    Command{"describe",
            "describe LIBRARY [--json]\n"
            "                     print the library's description as a host reads it",
            &rovesk::host::DescribeCommand},
    Command{"check",
            "check LIBRARY [--json] [--text1 T] [--text2 T] [--text3 T]\n"
            "                     drive one instance through every call and check each\n"
            "                     against the plug-in contract",
            &rovesk::host::CheckCommand},
    Command{"validate",
            "validate LIBRARY [--json] [--timeout S] [--textN T]\n"
            "                     run every case group of the conformance run, each in a\n"
            "                     process of its own, the failure paths included",
            &rovesk::host::ValidateCommand},
    Command{"simulate",
            "simulate LIBRARY [NETLIST] --step S --stop T [--csv FILE]\n"
            "                     run a transient of the network (the built-in example when\n"
            "                     NETLIST is left out) and print a summary; --csv writes\n"
            "                     time, node velocities and every output at every step",
            &rovesk::host::SimulateCommand},
    Command{"case-group", "", &rovesk::host::CaseGroupCommand},
};

void PrintUsage(std::ostream& out) {
    out << "usage: udm-host COMMAND ARGUMENTS...\n\ncommands:\n";
    for (const Command& command : kCommands) {
        if (!command.synopsis.empty()) {
            out << "  " << command.synopsis << '\n';
        }
    }
    out << "  COMMAND --help     show the command's own usage\n"
           "  --help             show this text\n"
           "  --version          show the version\n";
}

// Runs the command; what it throws is its failure, said on err (and as the
// document on out with --json).
int Run(const Command& command, Arguments arguments, bool json, std::ostream& out) {
    try {
        return command.run(arguments, out, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "udm-host: " << error.what() << '\n';
        if (json) {
            WriteDocument(ErrorDocument(command.name, "failure", error.what()), out);
        }
        return rovesk::host::kExitFailure;
    }
}

// With --json the standard output carries the command's document and nothing
// else: whatever a component prints there goes to the standard error, from
// before the library is loaded to the end of the process.
int RunWithDocument(const Command& command, Arguments arguments) {
    rovesk::platform::DivertedStandardOutput standardOutput;
    std::ostringstream document;
    int code = Run(command, arguments, true, document);
    if (document.str().empty()) {
        // A command that ended without a word still answers with a document.
        WriteDocument(ErrorDocument(command.name, "failure", "the command gave no report"),
                      document);
        code = code == rovesk::host::kExitOk ? rovesk::host::kExitFailure : code;
    }
    if (!standardOutput.Write(document.str())) {
        std::cerr << "udm-host: cannot write the document to the standard output\n";
        return rovesk::host::kExitFailure;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::cerr << "udm-host: missing COMMAND\n\n";
        PrintUsage(std::cerr);
        return rovesk::host::kExitUsage;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        PrintUsage(std::cout);
        return rovesk::host::kExitOk;
    }
    if (arguments[0] == "--version") {
        std::cout << rovesk::host::kVersion << '\n';
        return rovesk::host::kExitOk;
    }
    const bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
    for (const Command& command : kCommands) {
        if (command.name == arguments[0]) {
            const Arguments rest = Arguments(arguments).subspan(1);
            return json ? RunWithDocument(command, rest) : Run(command, rest, false, std::cout);
        }
    }
    std::cerr << "udm-host: unknown command '" << arguments[0] << "'\n\n";
    PrintUsage(std::cerr);
    if (json) {
        WriteDocument(ErrorDocument(arguments[0], "usage",
                                    "unknown command '" + std::string(arguments[0]) + "'"),
                      std::cout);
    }
    return rovesk::host::kExitUsage;
}
