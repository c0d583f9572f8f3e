// The command line shared by the commands on one library.
#include <charconv>
#include <ostream>

#include "host/commands.h"
#include "platform/child_process.h"

namespace rovesk::host {

namespace {

// Held without the leading dashes. Position k ties a name to kTextHelp[k] and
// LibraryOptions::texts[k], so the arrays must keep the same order and length.
constexpr std::array<std::string_view, 3> kTextNames{"text1", "text2", "text3"};

constexpr std::array<std::string_view, 3> kTextHelp{
    "the instance's text 1, the host's answer to the text\n"
    "query of selector 1.0; a text not given fails it",
    "likewise the instance's text 2 (selector 2.0)",
    "likewise the instance's text 3 (selector 3.0)"};

}  // namespace

// Gives two arguments for a text that is set, the dashed name and then the value: with only
// texts[1] set to "a b", the result is --text2 and a b. The test is on the optional, so an empty
// text is passed on too.
std::vector<std::string> TextArguments(const LibraryOptions& options) {
    std::vector<std::string> arguments;
    for (std::size_t k = 0; k < kTextNames.size(); ++k) {
        if (options.texts[k]) {
            arguments.push_back("--" + std::string(kTextNames[k]));
            arguments.push_back(*options.texts[k]);
        }
    }
    return arguments;
}

// The setters in the table write into the local options by reference, so the parse has to run
// before options is copied into the result. A setter returns an empty string to accept a value and
// the error text to refuse it.
ParsedOptions ParseLibraryOptions(const CommandSpec& command, Arguments arguments,
                                  OptionsTaken taken, std::ostream& out, std::ostream& err) {
    LibraryOptions options;
    std::vector<Option> table;
    if (taken.json) {
        table.push_back(
            {"json", "", "one JSON document on stdout instead of the text", [&](std::string_view) {
                 options.json = true;
                 return std::string();
             }});
    }
    if (taken.timeout) {
        table.push_back({"timeout", "S",
                         "seconds a case group may take (default 30); once one\n"
                         "has run out of them, the groups after it share S more,\n"
                         "and those left then are not run",
                         [&](std::string_view value) {
                             double seconds = 0.0;
                             const auto [end, error] = std::from_chars(
                                 value.data(), value.data() + value.size(), seconds);
                             // The whole value must be used up: 30s stops at the s and is refused.
                             // A NaN fails the comparison with 0, hence the negated form, and inf
                             // exceeds 3600.
                             if (error != std::errc() || end != value.data() + value.size() ||
                                 !(seconds > 0.0) || seconds > 3600.0) {
                                 return "--timeout expects seconds above 0 and up to 3600, got '" +
                                        std::string(value) + "'";
                             }
                             options.timeout = seconds;
                             return std::string();
                         }});
    }
    for (std::size_t k = 0; taken.texts && k < kTextNames.size(); ++k) {
        // k is captured by value, since the loop variable is gone when the setter runs.
        table.push_back({kTextNames[k], "T", kTextHelp[k], [&options, k](std::string_view value) {
                             if (options.texts[k]) {
                                 return "--" + std::string(kTextNames[k]) + " is given twice";
                             }
                             options.texts[k] = std::string(value);
                             return std::string();
                         }});
    }
    if (taken.report) {
        table.push_back({platform::kReportOption.substr(2), "CHANNEL",
                         "the report channel that validate made", KeepText(options.report)});
    }
    const ParsedCommandLine parsed = ParseCommandLine(command, table, arguments, out, err);
    if (!parsed.line) {
        return {std::nullopt, parsed.exitCode};
    }
    options.operands.assign(parsed.line->operands.begin(), parsed.line->operands.end());
    // back() needs at least one operand, so a command parsed here must require LIBRARY as its last
    // one.
    options.library = options.operands.back();
    return {options, kExitOk};
}

}  // namespace rovesk::host
