// udm-host: loads a component library and drives it as the simulator does.
#include <array>
#include <iostream>
#include <string_view>
#include <vector>

#include "host/commands.h"
#include "host/nearest.h"

namespace {

using rovesk::host::Arguments;
using rovesk::host::CommandSpec;

struct Command {
    const CommandSpec& spec;
    int (*run)(Arguments, std::ostream&, std::ostream&);
    bool listed = true;  // false: a command that validate starts
};

const std::array kCommands{
    Command{rovesk::host::kDescribeCommand, &rovesk::host::DescribeCommand},
    Command{rovesk::host::kCheckCommand, &rovesk::host::CheckCommand},
    Command{rovesk::host::kValidateCommand, &rovesk::host::ValidateCommand},
    Command{rovesk::host::kSimulateCommand, &rovesk::host::SimulateCommand},
    Command{rovesk::host::kCaseGroupCommand, &rovesk::host::CaseGroupCommand, false},
};

// "  NAME OPERANDS [OPTIONS]", its summary indented below.
void PrintUsage(std::ostream& out) {
    out << "usage: udm-host COMMAND ARGUMENTS...\n\ncommands:\n";
    for (const Command& command : kCommands) {
        if (!command.listed) {
            continue;
        }
        out << "  " << rovesk::host::Synopsis(command.spec) << '\n';
        std::string_view summary = command.spec.summary;
        while (!summary.empty()) {
            const std::size_t end = summary.find('\n');
            out << "                     " << summary.substr(0, end) << '\n';
            summary.remove_prefix(end == std::string_view::npos ? summary.size() : end + 1);
        }
    }
    out << "  help [COMMAND]     show this text, or the command's own usage\n"
           "  --version          show the version\n\n"
           "'udm-host help COMMAND' and 'udm-host COMMAND --help' show a command's options.\n";
}

const Command* Find(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.spec.name == name) {
            return &command;
        }
    }
    return nullptr;
}

int Unknown(std::string_view name) {
    std::vector<std::string_view> names;
    for (const Command& command : kCommands) {
        if (command.listed) {
            names.push_back(command.spec.name);
        }
    }
    std::cerr << "udm-host: unknown command '" << name << "'; the nearest is "
              << rovesk::host::NearestNames(name, names, 1).front() << "\n\n";
    PrintUsage(std::cerr);
    return rovesk::host::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::cerr << "udm-host: missing COMMAND\n\n";
        PrintUsage(std::cerr);
        return rovesk::host::kExitUsage;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h" ||
        (arguments[0] == "help" && arguments.size() == 1)) {
        PrintUsage(std::cout);
        return rovesk::host::kExitOk;
    }
    if (arguments[0] == "--version") {
        std::cout << rovesk::host::kVersion << '\n';
        return rovesk::host::kExitOk;
    }
    // help COMMAND is COMMAND --help.
    if (arguments[0] == "help") {
        if (arguments.size() > 2) {
            std::cerr << "udm-host help: one COMMAND expected, got a second: '" << arguments[2]
                      << "'\n";
            return rovesk::host::kExitUsage;
        }
        arguments = {arguments[1], "--help"};
    }
    const Command* command = Find(arguments[0]);
    if (command == nullptr) {
        return Unknown(arguments[0]);
    }
    try {
        return command->run(Arguments(arguments).subspan(1), std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "udm-host: " << error.what() << '\n';
        return rovesk::host::kExitFailure;
    }
}
