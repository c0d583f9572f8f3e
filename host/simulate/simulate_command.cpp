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
#include "host/simulate/command_options.h"
#include "host/simulate/netlist.h"
#include "host/simulate/output.h"
#include "host/simulate/progress.h"
#include "host/simulate/run_inputs.h"
#include "host/simulate/simulator.h"
#include "host/simulate/summary.h"
#include "host/simulate/sweep_command.h"
#include "host/simulate/text.h"

namespace rovesk::host {
namespace {

// A CSV beyond this many bytes is announced before the run starts.
constexpr double kLargeCsvBytes = 1e9;

// One run of the netlist; its summary on `report`, as text or JSON.
class OneRun {
  public:
    // With the CSV on standard output the report moves to err, so that the two do not mix in one
    // stream. Without --csv the comparison is false and the report goes to out.
    OneRun(const simulate::SimulateOptions& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err), report_(options.csv == "-" ? err : out) {
        document_ = {{"command", "simulate"},
                     {"library", options.library},
                     {"netlist", options.netlist.value_or(simulate::kExampleNetlistName)}};
    }

    // Runs the simulation and turns what it throws into a message and an exit code. Under --json a
    // failed run still yields a document, with the keys gathered up to the failure and an error.
    int operator()() {
        std::string error;
        int exit = kExitFailure;
        try {
            exit = Simulate();
            // A successful run has already written its report in Simulate, so the document must
            // not be written again below.
            if (exit == kExitOk) {
                return exit;
            }
        } catch (const simulate::UnknownParameterError& fault) {
            // A wrong name in an override is a fault of the command line, so it ends with the
            // usage exit code, unlike the faults of the netlist below.
            exit = UsageFault(fault.what());
        } catch (const simulate::NetlistError& fault) {
            error = fault.what();
            err_ << error << '\n';
        } catch (const std::runtime_error& fault) {
            // SimulationError among them: a component that breaks the
            // contract, or equations that cannot be solved. A finding may
            // quote what a component wrote.
            error = fault.what();
            err_ << "udm-host simulate: " << Printable(error) << '\n';
        }
        if (options_.json) {
            // error is empty when nothing but a usage fault was caught or when Simulate returned a
            // failure itself; the reason then stands in usageFault_.
            document_["error"] = error.empty() ? usageFault_ : error;
            WriteDocument(document_, report_);
        }
        return exit;
    }

  private:
    // A wrong command line found once the netlist is read: exit code 2.
    int UsageFault(const std::string& what) {
        usageFault_ = what;
        err_ << "udm-host simulate: " << what << "\nsee 'udm-host help simulate' for the usage\n";
        return kExitUsage;
    }

    // The order matters: warnings and the plan are settled before the simulator is built, and the
    // CSV is opened only after the columns are chosen, since its header names them.
    int Simulate() {
        const simulate::Netlist netlist = simulate::ReadCommandNetlist(options_);
        if (!Warn(netlist)) {
            return kExitFailure;
        }
        std::string fault;
        const std::optional<simulate::RunPlan> plan = simulate::PlanRun(options_, netlist, fault);
        if (!plan) {
            return UsageFault(fault);
        }
        const simulate::RunOptions& run = plan->run;
        const std::size_t steps = plan->steps;
        simulate::Simulator simulator(netlist, options_.library);
        // The full list, not the selection: --output picks from it, and measures look their
        // columns up in it, so a measure may use a column that the CSV leaves out.
        const std::vector<std::string> columns = simulator.columns();
        if (options_.output) {
            const simulate::ColumnChoice choice =
                simulate::ChooseColumns(columns, *options_.output);
            if (!choice.fault.empty()) {
                return UsageFault("--output: " + choice.fault);
            }
            simulator.Select(choice.columns);
        }
        std::optional<simulate::CsvWriter> csv;
        if (options_.csv) {
            // The row count is an estimate for the size warning only: 1000 steps with every at 10
            // give 102. The rows reported at the end are counted by the writer.
            OpenCsv(csv, simulator, steps / run.every + 2);
        }
        simulate::Simulator::Recorder record;
        // Without a CSV the recorder stays empty. The lambda refers to the local csv, which has to
        // live until Run returns.
        if (csv) {
            record = [&csv](double time, std::span<const double> values) {
                csv->Row(time, values);
            };
        }
        std::optional<simulate::ProgressLine> progress;
        // The terminal test asks about the process's standard error, so it says something about
        // err_ only when err_ is std::cerr. Any other stream gets no progress line.
        if (!options_.quiet && &err_ == &std::cerr && simulate::StandardErrorIsTerminal()) {
            progress.emplace(err_, steps, run.stop);
        }
        simulate::MeasureRun measures(netlist.measures, simulate::MeasureColumns(netlist, columns));
        simulate::Simulator::Progress onStep;
        // Without progress and measures the callback stays empty, so that no work is added to each
        // step.
        if (progress || !netlist.measures.empty()) {
            onStep = [&](const simulate::TimePoint& point) {
                if (progress) {
                    progress->Update(point);
                }
                measures.ObserveFrom(point.time, simulator);
            };
        }
        const simulate::RunSummary summary = simulator.Run(run, record, onStep);
        // The line is cleared before anything else is written, or the summary would start in the
        // middle of it.
        if (progress) {
            progress->Finish();
        }
        std::vector<simulate::MeasureResult> results;
        const std::vector<std::optional<double>> values = measures.Results();
        // Results, netlist measures and measure columns share one index. Each result points into
        // netlist, which therefore has to outlive the printing below.
        for (std::size_t i = 0; i < values.size(); ++i) {
            results.push_back(
                {&netlist.measures[i], values[i],
                 simulate::MeasureUnit(netlist.measures[i], simulator, measures.columns()[i])});
        }
        // Row does not check the stream, so a failed write shows up here as an exception.
        // Finishing before the report keeps a summary from being written for an incomplete CSV.
        const std::size_t rows = csv ? csv->Finish() : 0;
        const std::string csvName =
            options_.csv == "-" ? "standard output" : options_.csv.value_or("");
        if (options_.json) {
            document_.update(simulate::SummaryJson(simulator, run, summary));
            document_["measures"] = simulate::MeasuresJson(results);
            if (csv) {
                document_["csv"] = {{"file", csvName}, {"rows", rows}};
            }
            WriteDocument(document_, report_);
        } else if (!options_.quiet) {
            simulate::PrintSummary(simulator, run, summary, report_);
            simulate::PrintMeasures(results, report_);
            if (csv) {
                report_ << "csv                " << csvName << " (" << rows << " rows)\n";
            }
        } else if (!simulator.messages().empty()) {
            // Quiet silences the host, never the components.
            simulate::PrintMessages(simulator.messages(), simulator.droppedMessages(), err_);
        }
        return kExitOk;
    }

    // Says every warning; returns whether the run may go on (not under
    // --strict with any warning).
    bool Warn(const simulate::Netlist& netlist) {
        const simulate::Warnings warnings = simulate::CommandWarnings(options_, netlist);
        // Under --strict this text also becomes the error of the JSON document, though the exit
        // code is that of a failure and not of wrong usage.
        usageFault_ = simulate::SayWarnings(warnings, options_.strict, err_);
        document_["parameters"] = simulate::ParametersJson(netlist);
        document_["warnings"] = simulate::WarningsJson(warnings);
        return usageFault_.empty();
    }

    // The CSV of the chosen columns, announced when it will be large.
    void OpenCsv(std::optional<simulate::CsvWriter>& csv, const simulate::Simulator& simulator,
                 std::size_t rows) {
        std::vector<std::string> columns, units;
        columns.reserve(simulator.selectedCount());
        units.reserve(simulator.selectedCount());
        for (std::size_t i = 0; i < simulator.selectedCount(); ++i) {
            columns.push_back(simulator.column(simulator.selectedColumn(i)));
            units.push_back(simulator.unit(simulator.selectedColumn(i)));
        }
        // At 19 bytes a value, 20 million rows of 5 columns and the time take 20e6 * 6 * 19 =
        // 2.28e9 bytes, announced as 2.3 GB: the rounding keeps one decimal.
        const double bytes = simulate::CsvBytes(rows, columns.size());
        if (bytes > kLargeCsvBytes) {
            err_ << "udm-host simulate: warning: the CSV will take about "
                 << simulate::FormatValue(std::round(bytes / 1e8) / 10) << " GB (" << rows
                 << " rows of " << columns.size() + 1 << " values)\n";
        }
        // Built in place, because the writer can be neither copied nor moved. out_ is used only
        // when the path is "-".
        csv.emplace(*options_.csv, columns, units, out_);
    }

    const simulate::SimulateOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    std::ostream& report_;  // the summary's: standard error when the CSV takes standard output
    Json document_;
    // Why the run was refused, by a usage fault or by --strict; empty while it may go on.
    std::string usageFault_;
};

}  // namespace

// Without options the parser has already settled the exit code. OneRun keeps a reference to the
// options, so parsed has to stay alive during the call.
int SimulateCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    const simulate::ParsedSimulateOptions parsed =
        simulate::ParseSimulateOptions(arguments, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    if (!parsed.options->sweeps.empty()) {
        return simulate::RunSweep(*parsed.options, out, err);
    }
    return OneRun(*parsed.options, out, err)();
}

}  // namespace rovesk::host
