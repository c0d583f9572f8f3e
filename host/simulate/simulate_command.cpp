// udm-host simulate: a transient of a netlist through its component libraries.
#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "host/commands.h"
#include "host/simulate/netlist.h"
#include "host/simulate/number.h"
#include "host/simulate/output.h"
#include "host/simulate/simulator.h"
#include "host/simulate/text.h"
#include "support/truncation.h"

namespace rovesk::host {
namespace {

constexpr const char* kUsage =
    "usage: udm-host simulate LIBRARY [NETLIST] --step S --stop T [--csv FILE] [--max-steps N]\n"
    "  LIBRARY        the component library that a netlist names as $LIBRARY\n"
    "  NETLIST        the network (docs/netlist.md); the built-in example when left out\n"
    "  --step S       fixed time step in s (numbers as in netlists: 1m is 0.001), at most T\n"
    "  --stop T       end time in s\n"
    "  --csv FILE     write time, node velocities and every output at every step;\n"
    "                 FILE - writes to standard output, and the summary to standard error\n"
    "  --max-steps N  the most steps a run may take (default 10000000, at most 2147483647)\n";

// A CSV beyond this many bytes is announced before the run starts.
constexpr double kLargeCsvBytes = 1e9;

struct Options {
    std::string library;
    std::optional<std::string> netlist;
    double step = 0.0;
    double stop = 0.0;
    std::size_t maxSteps = simulate::kDefaultMaxSteps;
    std::optional<std::string> csv;
};

// A number of the command line, as netlists read them; nothing when it is
// none, with the message written.
std::optional<double> OptionNumber(std::string_view option, std::string_view value,
                                   std::string_view expected, std::ostream& err) {
    const simulate::NumberReading reading = simulate::ReadNumber(value);
    if (!reading) {
        err << "udm-host simulate: " << option << " expects " << expected
            << simulate::NumberFaultText(reading, value) << '\n';
        return std::nullopt;
    }
    return reading.value;
}

std::optional<Options> ParseOptions(Arguments arguments, std::ostream& err) {
    Options options;
    std::vector<std::string_view> positional;
    bool haveStep = false;
    bool haveStop = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with("--")) {
            positional.push_back(argument);
            continue;
        }
        if (i + 1 == arguments.size()) {
            err << "udm-host simulate: " << argument << " needs a value\n" << kUsage;
            return std::nullopt;
        }
        const std::string_view value = arguments[++i];
        if (argument == "--csv") {
            options.csv = std::string(value);
        } else if (argument == "--max-steps") {
            const std::optional<double> number =
                OptionNumber(argument, value, "a whole number of steps", err);
            if (!number) {
                return std::nullopt;
            }
            if (!(*number >= 1.0 && *number <= static_cast<double>(simulate::kMostMaxSteps) &&
                  std::floor(*number) == *number)) {
                err << "udm-host simulate: --max-steps expects a whole number of steps from 1 to "
                    << simulate::kMostMaxSteps << ", got " << simulate::Quoted(value) << '\n';
                return std::nullopt;
            }
            options.maxSteps = static_cast<std::size_t>(TruncateToInt32(*number));
        } else if (argument == "--step" || argument == "--stop") {
            const bool isStep = argument == "--step";
            const std::optional<double> number = OptionNumber(argument, value, "a time in s", err);
            if (!number) {
                return std::nullopt;
            }
            if (!(*number > 0.0)) {
                err << "udm-host simulate: " << argument << " expects a time in s above zero, got "
                    << simulate::Quoted(value) << '\n';
                return std::nullopt;
            }
            (isStep ? options.step : options.stop) = *number;
            (isStep ? haveStep : haveStop) = true;
        } else {
            err << "udm-host simulate: unknown option " << argument << '\n' << kUsage;
            return std::nullopt;
        }
    }
    if (positional.empty() || positional.size() > 2 || !haveStep || !haveStop) {
        err << kUsage;
        return std::nullopt;
    }
    options.library = std::string(positional[0]);
    if (positional.size() == 2) {
        options.netlist = std::string(positional[1]);
    }
    return options;
}

}  // namespace

int SimulateCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    for (const std::string_view argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            out << kUsage;
            return kExitOk;
        }
    }
    const std::optional<Options> options = ParseOptions(arguments, err);
    if (!options) {
        return kExitUsage;
    }
    std::size_t steps = 0;
    try {
        steps = simulate::StepCount(options->step, options->stop, options->maxSteps);
    } catch (const simulate::SimulationError& error) {
        err << "udm-host simulate: " << error.what() << '\n';
        return kExitUsage;
    }
    // With the CSV on standard output, the summary goes to standard error.
    const bool csvToOut = options->csv == "-";
    std::ostream& report = csvToOut ? err : out;
    try {
        const simulate::Netlist netlist =
            options->netlist
                ? simulate::ReadNetlistFile(*options->netlist)
                : simulate::ParseNetlist(simulate::ExampleNetlist(), simulate::kExampleNetlistName);
        simulate::Simulator simulator(netlist, options->library);
        std::optional<simulate::CsvWriter> csv;
        if (options->csv) {
            const double bytes = simulate::CsvBytes(steps + 1, simulator.columns().size());
            if (bytes > kLargeCsvBytes) {
                err << "udm-host simulate: warning: the CSV will take about "
                    << simulate::FormatValue(std::round(bytes / 1e8) / 10) << " GB (" << steps + 1
                    << " rows of " << simulator.columns().size() + 1 << " values)\n";
            }
            csv.emplace(*options->csv, simulator.columns(), out);
        }
        simulate::Simulator::Recorder record;
        if (csv) {
            record = [&csv](double time, std::span<const double> values) {
                csv->Row(time, values);
            };
        }
        const simulate::RunSummary summary =
            simulator.Run(options->step, options->stop, record, options->maxSteps);
        simulate::PrintSummary(simulator, options->step, summary, report);
        if (csv) {
            const std::size_t rows = csv->Finish();
            report << "csv                " << (csvToOut ? "standard output" : *options->csv)
                   << " (" << rows << " rows)\n";
        }
    } catch (const simulate::NetlistError& error) {
        err << error.what() << '\n';
        return kExitFailure;
    } catch (const simulate::SimulationError& error) {
        err << "udm-host simulate: " << error.what() << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace rovesk::host
