/*
 * Turns a command's tables of operands and options into its usage text, and checks a command line
 * against the same tables. ParseCommandLine first looks through the raw arguments for --json and
 * --help, then walks them once, gathering operands and handing each option's value to its taker,
 * and last compares the number of operands with the table. The first mistake ends the parse
 * through one shared exit, which reports it and returns code 2. Takers write straight into the
 * caller's variables, so these must live until parsing is done.
 */
#include "host/options.h"

#include <algorithm>
#include <ostream>

#include "host/nearest.h"
#include "host/report.h"

namespace rovesk::host {
namespace {

constexpr std::string_view kHelpName = "help";

// Where the help of a usage's entries starts.
constexpr std::size_t kHelpColumn = 20;

// "  NAME      help", each further line of the help under the first.
void AppendEntry(std::string& text, std::string_view name, std::string_view help) {
    text += "  ";
    text += name;
    // A name of up to 16 characters leaves at least two spaces before column 20: 16 gives 18 - 16
    // = 2. A longer one gets a line of its own, with the help starting on the next.
    if (name.size() + 2 < kHelpColumn - 1) {
        text.append(kHelpColumn - 2 - name.size(), ' ');
    } else {
        text += '\n';
        text.append(kHelpColumn, ' ');
    }
    // Each turn copies one line with its '\n' and indents for the next; what remains after the
    // last '\n' is added below the loop.
    for (std::size_t at = help.find('\n'); at != std::string_view::npos; at = help.find('\n')) {
        text += help.substr(0, at + 1);
        text.append(kHelpColumn, ' ');
        help.remove_prefix(at + 1);
    }
    text += help;
    text += '\n';
}

std::string Spelled(const Option& option) {
    std::string text = "--";
    text += option.name;
    if (!option.value.empty()) {
        text += ' ';
        text += option.value;
    }
    return text;
}

// "LIBRARY", "NAME and LIBRARY", "LIBRARY and NETLIST".
std::string OperandList(std::span<const Operand> operands) {
    std::string text;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        text += i == 0 ? "" : i + 1 == operands.size() ? " and " : ", ";
        text += operands[i].name;
    }
    return text;
}

}  // namespace

// The taker holds a reference to `slot`, which must outlive it. The value is copied into a string,
// so the argument's text need not last, and a later value replaces an earlier one. It refuses
// nothing.
OptionTaker KeepText(std::optional<std::string>& slot) {
    return [&slot](std::string_view value) {
        slot = std::string(value);
        return std::string();
    };
}

// Holds a reference to `flag`, as KeepText does to its slot; giving the flag twice changes nothing
// more.
OptionTaker SetFlag(bool& flag) {
    return [&flag](std::string_view) {
        flag = true;
        return std::string();
    };
}

std::string Synopsis(const CommandSpec& command, bool hasOptions) {
    std::string text(command.name);
    for (const Operand& operand : command.operands) {
        text += operand.optional ? " [" : " ";
        text += operand.name;
        text += operand.optional ? "]" : "";
    }
    return hasOptions ? text + " [OPTIONS]" : text;
}

std::string Usage(const CommandSpec& command, std::span<const Option> options) {
    std::string text = "usage: udm-host " + Synopsis(command, !options.empty()) + '\n';
    text += command.description;
    if (!command.operands.empty()) {
        text += '\n';
    }
    for (const Operand& operand : command.operands) {
        AppendEntry(text, operand.name, operand.help);
    }
    text += "\noptions:\n";
    for (const Option& option : options) {
        AppendEntry(text, Spelled(option), option.help);
    }
    // Help is handled ahead of the option table, so its entry is added here and a command need not
    // declare it.
    AppendEntry(text, "-h, --help", "show this text");
    return text;
}

ParsedCommandLine ParseCommandLine(const CommandSpec& command, std::span<const Option> options,
                                   Arguments arguments, std::ostream& out, std::ostream& err) {
    // A command that takes --json answers with a document when it is given,
    // even where the command line is wrong.
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    // A command without a "json" option gets no document: there --json is reported as an unknown
    // option, in plain text.
    const bool json = std::find(arguments.begin(), end, "--json") != end &&
                      std::any_of(options.begin(), options.end(),
                                  [](const Option& option) { return option.name == "json"; });
    // Help is looked for before anything is parsed, so it wins over mistakes elsewhere on the line
    // and no taker has run yet.
    for (const std::string_view argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h") {
            if (json) {
                WriteDocument({{"command", command.name}, {"usage", Usage(command, options)}}, out);
            } else {
                out << Usage(command, options);
            }
            return {std::nullopt, 0};
        }
    }
    // The message goes to `err` in either mode; the document on `out` comes in addition with
    // --json.
    const auto wrong = [&](const std::string& what) {
        err << "udm-host " << command.name << ": " << what << "\nsee 'udm-host help "
            << command.name << "' for the usage\n";
        if (json) {
            WriteDocument(ErrorDocument(command.name, "usage", what), out);
        }
        return ParsedCommandLine{std::nullopt, 2};
    };
    CommandLine line;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" is an operand, and so is an empty argument, since neither names an option.
        if (operandsOnly || argument == "-" || !argument.starts_with('-')) {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            operandsOnly = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::size_t start = argument.starts_with("--") ? 2 : 1;
        // For "--step=5", start is 2 and equals is 6, so the name is the 4 characters "step".
        // Without '=', npos as the count takes the rest of the argument.
        const std::string_view name =
            argument.substr(start, equals == std::string_view::npos ? equals : equals - start);
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& o) { return o.name == name; });
        // A single dash is refused even before a known name: "-step" is answered with --step as
        // the nearest.
        if (!argument.starts_with("--") || option == options.end()) {
            std::vector<std::string_view> known;
            for (const Option& o : options) {
                known.push_back(o.name);
            }
            // Help is not in the table, so it is added to the suggestions. It also keeps the list
            // from being empty, which nearest.front() below relies on.
            known.push_back(kHelpName);
            const std::vector<std::string> nearest = NearestNames(name, known, 1);
            return wrong("unknown option " + std::string(argument.substr(0, equals)) +
                         "; the nearest is --" + nearest.front());
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            // A flag refuses any '=', even with nothing after it. An option that takes a value
            // accepts "--NAME=" and passes "" to its taker.
            if (option->value.empty()) {
                return wrong("--" + std::string(name) + " takes no value, got '" +
                             std::string(argument) + "'");
            }
            value = argument.substr(equals + 1);
        } else if (!option->value.empty()) {
            if (i + 1 == arguments.size()) {
                return wrong("--" + std::string(name) + " needs a value: " + Spelled(*option));
            }
            // The next argument is the value whatever it looks like, so "--step -1" gives "-1";
            // the increment keeps it from being read again as an option.
            value = arguments[++i];
        }
        // Takers run as the line is read, so options ahead of a mistake have already written to
        // their variables when the parse fails.
        if (const std::string refused = option->take(value); !refused.empty()) {
            return wrong(refused);
        }
        // Both are views, into the option table and the arguments' text, and are valid only as
        // long as those are.
        line.given.push_back({option->name, value});
    }
    std::size_t required = 0;
    for (const Operand& operand : command.operands) {
        required += operand.optional ? 0 : 1;
    }
    if (line.operands.size() < required) {
        // Optional operands come last, so the number given is the index of the first one missing.
        // For LIBRARY [NETLIST] with none given, that is index 0, LIBRARY.
        const Operand& missing = command.operands[line.operands.size()];
        return wrong("missing " + std::string(missing.name) + ", " +
                     std::string(missing.help.substr(0, missing.help.find('\n'))));
    }
    if (line.operands.size() > command.operands.size()) {
        const std::string extra(line.operands[command.operands.size()]);
        return wrong(command.operands.size() == 1 ? "one " + std::string(command.operands[0].name) +
                                                        " expected, got a second: '" + extra + "'"
                                                  : OperandList(command.operands) +
                                                        " expected, got another: '" + extra + "'");
    }
    return {std::move(line), 0};
}

}  // namespace rovesk::host
