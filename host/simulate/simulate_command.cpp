// udm-host simulate: a transient of a netlist through its component libraries.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "host/commands.h"
#include "host/simulate/columns.h"
#include "host/simulate/command_options.h"
#include "host/simulate/netlist.h"
#include "host/simulate/number.h"
#include "host/simulate/output.h"
#include "host/simulate/progress.h"
#include "host/simulate/simulator.h"
#include "host/simulate/text.h"

namespace rovesk::host {
namespace {

// A CSV beyond this many bytes is announced before the run starts.
constexpr double kLargeCsvBytes = 1e9;

// The run that the command line and the netlist's transient line ask for,
// or nothing (with the reason on err) when the step or the stop is missing.
std::optional<simulate::RunOptions> RunOptionsOf(const simulate::SimulateOptions& options,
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
            << "see 'udm-host help simulate' for the usage\n";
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
    const simulate::ParsedSimulateOptions parsed =
        simulate::ParseSimulateOptions(arguments, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const std::optional<simulate::SimulateOptions>& options = parsed.options;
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
        err << "udm-host simulate: " << error.what() << '\n';
        return kExitFailure;
    } catch (const std::runtime_error& error) {
        err << "udm-host simulate: " << error.what() << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace rovesk::host
