// udm-host: loads a component library and drives it as the simulator does.
#include <algorithm>
#include <array>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/commands.h"
#include "host/nearest.h"
#include "host/report.h"
#include "platform/standard_output.h"

namespace {

using rovesk::host::Arguments;
using rovesk::host::CommandSpec;
using rovesk::host::ErrorDocument;
using rovesk::host::WriteDocument;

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

int Unknown(std::string_view name, bool json) {
    std::vector<std::string_view> names;
    for (const Command& command : kCommands) {
        if (command.listed) {
            names.push_back(command.spec.name);
        }
    }
    const std::string what = "unknown command '" + std::string(name) + "'; the nearest is " +
                             rovesk::host::NearestNames(name, names, 1).front();
    std::cerr << "udm-host: " << what << "\n\n";
    PrintUsage(std::cerr);
    if (json) {
        WriteDocument(ErrorDocument(name, "usage", what), std::cout);
    }
    return rovesk::host::kExitUsage;
}

// Whether the command line asks for a JSON document: --json before any "--".
bool WantsJson(Arguments arguments) {
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    return std::find(arguments.begin(), end, "--json") != end;
}

// Runs the command; what it throws is its failure, said on err (and as the
// document on out with --json).
int Run(const Command& command, Arguments arguments, bool json, std::ostream& out) {
    try {
        return command.run(arguments, out, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "udm-host: " << error.what() << '\n';
        if (json) {
            WriteDocument(ErrorDocument(command.spec.name, "failure", error.what()), out);
        }
        return rovesk::host::kExitFailure;
    }
}

// With --json the standard output carries the command's document and nothing
// else: whatever a component prints there goes to the standard error, from
// before the library is loaded to the end of the process.
int RunWithDocument(const Command& command, Arguments arguments) {
    rovesk::platform::DivertedStandardOutput standardOutput;
    const int code = Run(command, arguments, true, standardOutput.stream());
    if (!standardOutput.Flush()) {
        std::cerr << "udm-host: cannot write to the standard output\n";
        return rovesk::host::kExitFailure;
    }
    return code;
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
    const Arguments rest = Arguments(arguments).subspan(1);
    const bool json = WantsJson(rest);
    const Command* command = Find(arguments[0]);
    if (command == nullptr) {
        return Unknown(arguments[0], json);
    }
    return json ? RunWithDocument(*command, rest) : Run(*command, rest, false, std::cout);
}
