// udm-host simulate: a transient of a netlist through its component libraries.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "host/commands.h"
#include "host/report.h"
#include "host/simulate/columns.h"
#include "host/simulate/netlist.h"
#include "host/simulate/number.h"
#include "host/simulate/output.h"
#include "host/simulate/progress.h"
#include "host/simulate/simulator.h"
#include "host/simulate/text.h"
#include "support/truncation.h"

namespace rovesk::host {
namespace {

constexpr const char* kUsage =
    "usage: udm-host simulate LIBRARY [NETLIST] [--step S] [--stop T] [--method M]\n"
    "                         [--csv FILE] [--output COLS] [--every N] [--quiet]\n"
    "                         [--max-steps N]\n"
    "  LIBRARY        the component library that a netlist names as $LIBRARY\n"
    "  NETLIST        the network (docs/netlist.md); the built-in example when left out\n"
    "  --step S       fixed time step in s (numbers as in netlists: 1m is 0.001), at most T\n"
    "  --stop T       end time in s\n"
    "  --method M     euler (backward Euler, first order, the default) or bdf2 (second\n"
    "                 order); step, stop and method override the netlist's transient line\n"
    "  --csv FILE     write time and the columns at every step, under a line of units;\n"
    "                 FILE - writes to standard output, and the summary to standard error\n"
    "  --output COLS  the columns, comma-separated, * and ? as wildcards: 'v(*),G*.F'\n"
    "                 (default: every node's velocity and displacement, every element's\n"
    "                 force and every component output)\n"
    "  --every N      record t = 0, every Nth step and the last\n"
    "  --quiet        no summary, and no progress on a terminal\n"
    "  --max-steps N  the most steps a run may take (default 10000000, at most 2147483647)\n";

// A CSV beyond this many bytes is announced before the run starts.
constexpr double kLargeCsvBytes = 1e9;

struct Options {
    std::string library;
    std::optional<std::string> netlist;
    std::optional<double> step;
    std::optional<double> stop;
    std::optional<simulate::Method> method;
    std::size_t maxSteps = simulate::kDefaultMaxSteps;
    std::optional<std::string> csv;
    std::optional<std::string> output;
    std::size_t every = 1;
    bool quiet = false;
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

// A whole number of steps from 1 on the command line, at most kMostMaxSteps
// when `bounded`; nothing when it is none, with the reason written. Any text
// of a whole number will do: 123, 1e3, 1.5k.
std::optional<std::size_t> OptionSteps(std::string_view option, std::string_view value,
                                       bool bounded, std::ostream& err) {
    const simulate::NumberReading reading = simulate::ReadNumber(value);
    const double most = static_cast<double>(simulate::kMostMaxSteps);
    const std::string mostText = std::to_string(simulate::kMostMaxSteps);
    const std::string why = reading.fault == simulate::NumberFault::kNotANumber   ? "not a number"
                            : reading.fault == simulate::NumberFault::kOutOfRange ? "out of range"
                            : !reading.whole                  ? "not a whole number"
                            : reading.value < 1.0             ? "below 1"
                            : bounded && reading.value > most ? "above " + mostText
                                                              : "";
    if (!why.empty()) {
        err << "udm-host simulate: " << option << " expects a whole number of steps from 1"
            << (bounded ? " to " + mostText : "") << ", got " << simulate::Quoted(value)
            << ", which is " << why << '\n';
        return std::nullopt;
    }
    // No run takes more steps than the most, so a larger count means the same.
    return static_cast<std::size_t>(TruncateToInt32(std::min(reading.value, most)));
}

std::optional<Options> ParseOptions(Arguments arguments, std::ostream& err) {
    Options options;
    std::vector<std::string_view> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with("--")) {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (i + 1 == arguments.size()) {
            err << "udm-host simulate: " << argument << " needs a value\n" << kUsage;
            return std::nullopt;
        }
        const std::string_view value = arguments[++i];
        if (argument == "--csv") {
            options.csv = std::string(value);
        } else if (argument == "--output") {
            options.output = std::string(value);
        } else if (argument == "--method") {
            options.method = simulate::MethodNamed(value);
            if (!options.method) {
                err << "udm-host simulate: --method expects euler or bdf2, got "
                    << simulate::Quoted(value) << '\n';
                return std::nullopt;
            }
        } else if (argument == "--every" || argument == "--max-steps") {
            const bool every = argument == "--every";
            const std::optional<std::size_t> steps = OptionSteps(argument, value, !every, err);
            if (!steps) {
                return std::nullopt;
            }
            (every ? options.every : options.maxSteps) = *steps;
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
        } else {
            err << "udm-host simulate: unknown option " << argument << '\n' << kUsage;
            return std::nullopt;
        }
    }
    if (positional.empty() || positional.size() > 2) {
        err << kUsage;
        return std::nullopt;
    }
    options.library = std::string(positional[0]);
    if (positional.size() == 2) {
        options.netlist = std::string(positional[1]);
    }
    return options;
}

// The run that the command line and the netlist's transient line ask for,
// or nothing (with the reason on err) when the step or the stop is missing.
std::optional<simulate::RunOptions> RunOptionsOf(const Options& options,
                                                 const simulate::Netlist& netlist,
                                                 std::ostream& err) {
    const std::optional<simulate::Analysis>& analysis = netlist.analysis;
    const std::optional<double> step = options.step ? options.step
                                       : analysis   ? std::optional<double>(analysis->step)
                                                    : std::nullopt;
    const std::optional<double> stop = options.stop ? options.stop
                                       : analysis   ? std::optional<double>(analysis->stop)
                                                    : std::nullopt;
    if (!step || !stop) {
        err << "udm-host simulate: " << (step ? "--stop" : "--step")
            << " is missing, and the netlist has no transient line that gives it\n"
            << kUsage;
        return std::nullopt;
    }
    simulate::RunOptions run;
    run.step = *step;
    run.stop = *stop;
    run.every = options.every;
    run.maxSteps = options.maxSteps;
    if (options.method) {
        run.method = *options.method;
    } else if (analysis && analysis->method) {
        run.method = *analysis->method;
    }
    return run;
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
    // With the CSV on standard output, the summary goes to standard error.
    const bool csvToOut = options->csv == "-";
    std::ostream& report = csvToOut ? err : out;
    try {
        const simulate::Netlist netlist =
            options->netlist
                ? simulate::ReadNetlistFile(*options->netlist)
                : simulate::ParseNetlist(simulate::ExampleNetlist(), simulate::kExampleNetlistName);
        const std::optional<simulate::RunOptions> run = RunOptionsOf(*options, netlist, err);
        if (!run) {
            return kExitUsage;
        }
        std::size_t steps = 0;
        try {
            steps = simulate::StepCount(run->step, run->stop, run->maxSteps);
        } catch (const simulate::SimulationError& error) {
            err << "udm-host simulate: " << error.what() << '\n';
            return kExitUsage;
        }
        simulate::Simulator simulator(netlist, options->library);
        if (options->output) {
            const simulate::ColumnChoice choice =
                simulate::ChooseColumns(simulator.columns(), *options->output);
            if (!choice.fault.empty()) {
                err << "udm-host simulate: --output: " << choice.fault << '\n';
                return kExitUsage;
            }
            simulator.Select(choice.columns);
        }
        std::optional<simulate::CsvWriter> csv;
        if (options->csv) {
            std::vector<std::string> columns, units;
            columns.reserve(simulator.selectedCount());
            units.reserve(simulator.selectedCount());
            for (std::size_t i = 0; i < simulator.selectedCount(); ++i) {
                columns.push_back(simulator.column(simulator.selectedColumn(i)));
                units.push_back(simulator.unit(simulator.selectedColumn(i)));
            }
            const std::size_t rows = steps / run->every + 2;
            const double bytes = simulate::CsvBytes(rows, columns.size());
            if (bytes > kLargeCsvBytes) {
                err << "udm-host simulate: warning: the CSV will take about "
                    << simulate::FormatValue(std::round(bytes / 1e8) / 10) << " GB (" << rows
                    << " rows of " << columns.size() + 1 << " values)\n";
            }
            csv.emplace(*options->csv, columns, units, out);
        }
        simulate::Simulator::Recorder record;
        if (csv) {
            record = [&csv](double time, std::span<const double> values) {
                csv->Row(time, values);
            };
        }
        std::optional<simulate::ProgressLine> progress;
        simulate::Simulator::Progress onStep;
        if (!options->quiet && &err == &std::cerr && simulate::StandardErrorIsTerminal()) {
            progress.emplace(err, steps, run->stop);
            onStep = [&progress](const simulate::TimePoint& point) { progress->Update(point); };
        }
        const simulate::RunSummary summary = simulator.Run(*run, record, onStep);
        if (progress) {
            progress->Finish();
        }
        const std::size_t rows = csv ? csv->Finish() : 0;
        if (!options->quiet) {
            simulate::PrintSummary(simulator, *run, summary, report);
            if (csv) {
                report << "csv                " << (csvToOut ? "standard output" : *options->csv)
                       << " (" << rows << " rows)\n";
            }
        }
    } catch (const simulate::NetlistError& error) {
        err << error.what() << '\n';
        return kExitFailure;
    } catch (const simulate::SimulationError& error) {
        // A finding may quote what a component wrote.
        err << "udm-host simulate: " << Printable(error.what()) << '\n';
        return kExitFailure;
    } catch (const std::runtime_error& error) {
        err << "udm-host simulate: " << Printable(error.what()) << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace rovesk::host
