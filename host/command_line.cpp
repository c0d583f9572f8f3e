// The command line shared by the commands on one library.
#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>

#include "host/commands.h"
#include "host/report.h"
#include "platform/child_process.h"

namespace rovesk::host {

namespace {

constexpr std::array<std::string_view, 3> kTextOptions{"--text1", "--text2", "--text3"};

}  // namespace

std::vector<std::string> TextArguments(const LibraryOptions& options) {
    std::vector<std::string> arguments;
    for (std::size_t k = 0; k < kTextOptions.size(); ++k) {
        if (options.texts[k]) {
            arguments.emplace_back(kTextOptions[k]);
            arguments.push_back(*options.texts[k]);
        }
    }
    return arguments;
}

ParsedOptions ParseLibraryOptions(Arguments arguments, std::string_view command,
                                  std::string_view usage, OptionsTaken taken, std::ostream& out,
                                  std::ostream& err) {
    // With --json anywhere, even where the line is wrong, the answer is a
    // document too.
    const bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
    for (const std::string_view argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            if (json) {
                WriteDocument({{"command", command}, {"usage", usage}}, out);
            } else {
                out << usage;
            }
            return {std::nullopt, kExitOk};
        }
    }
    auto wrong = [&](const std::string& what) {
        err << "udm-host " << command << ": " << what << '\n' << usage;
        if (json) {
            WriteDocument(ErrorDocument(command, "usage", what), out);
        }
        return ParsedOptions{std::nullopt, kExitUsage};
    };
    LibraryOptions options;
    bool haveLibrary = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--json") {
            options.json = true;
        } else if (const auto text = std::find(kTextOptions.begin(), kTextOptions.end(), argument);
                   text != kTextOptions.end() && taken.texts) {
            if (i + 1 == arguments.size()) {
                return wrong(std::string(argument) + " needs a text");
            }
            auto& slot = options.texts[static_cast<std::size_t>(text - kTextOptions.begin())];
            if (slot) {
                return wrong(std::string(argument) + " is given twice");
            }
            slot = std::string(arguments[++i]);
        } else if (argument == platform::kReportOption && taken.report) {
            if (i + 1 == arguments.size()) {
                return wrong(std::string(argument) + " needs a channel");
            }
            options.report = std::string(arguments[++i]);
        } else if (argument == "--timeout" && taken.timeout) {
            if (i + 1 == arguments.size()) {
                return wrong("--timeout needs a value in seconds");
            }
            const std::string_view value = arguments[++i];
            double seconds = 0.0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (error != std::errc() || end != value.data() + value.size() || !(seconds > 0.0) ||
                seconds > 3600.0) {
                return wrong("--timeout expects seconds above 0 and up to 3600, got '" +
                             std::string(value) + "'");
            }
            options.timeout = seconds;
        } else if (argument.starts_with("-")) {
            return wrong("unknown option " + std::string(argument));
        } else if (haveLibrary) {
            return wrong("one LIBRARY expected, got a second: '" + std::string(argument) + "'");
        } else {
            options.library = std::string(argument);
            haveLibrary = true;
        }
    }
    if (!haveLibrary) {
        return wrong("missing LIBRARY, the component library to load");
    }
    return {options, kExitOk};
}

}  // namespace rovesk::host
