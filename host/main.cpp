// udm-host: loads a component library and drives it as the simulator does.
#include <array>
#include <iostream>
#include <string_view>
#include <vector>

#include "host/commands.h"

namespace {

using rovesk::host::Arguments;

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
    for (const Command& command : kCommands) {
        if (command.name == arguments[0]) {
            try {
                return command.run(Arguments(arguments).subspan(1), std::cout, std::cerr);
            } catch (const std::exception& error) {
                std::cerr << "udm-host: " << error.what() << '\n';
                return rovesk::host::kExitFailure;
            }
        }
    }
    std::cerr << "udm-host: unknown command '" << arguments[0] << "'\n\n";
    PrintUsage(std::cerr);
    return rovesk::host::kExitUsage;
}
