/*
 * Runs a parameter sweep by starting this same program once per combination of values and
 * gathering the reports into one CSV table or JSON document. Prepare checks the request and fills
 * the shared members before any thread exists; from then on the workers only read them. Each
 * worker takes the next run number, waits for its child process, and puts the resulting Row into a
 * map under a mutex. The calling thread takes the rows out in run order and does all the writing,
 * so the output does not depend on which run ends first.
 */
#include "host/simulate/sweep_command.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "host/nearest.h"
#include "host/report.h"
#include "host/simulate/columns.h"
#include "host/simulate/run_inputs.h"
#include "host/simulate/text.h"
#include "platform/child_process.h"

namespace rovesk::simulate {
namespace {

// The options of the sweep itself, which its runs are not given.
constexpr std::array<std::string_view, 4> kSweepOptions{"sweep", "jobs", "csv", "json"};

// How long a run may take: no bound a study would meet.
constexpr double kRunTimeout = 1e7;
// The most of a run's report kept: its final values make a large network's
// long, a few tens of bytes per column.
constexpr std::size_t kKeptReport = std::size_t{1} << 30;

// What a worker hands to the writer for one run. `measures` must have one entry per measure of the
// sweep even when the run failed, because WriteRow indexes it by measure; an entry without a
// number stays empty.
struct Row {
    std::vector<std::optional<double>> measures;  // in the order of the measures
    std::string error;                            // "" for a run that succeeded
    std::string csv;                              // its file, if any
};

// "text" as a CSV field: quoted, with its quotes doubled, when it holds a
// comma, a quote or a line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    // The text a"b becomes "a""b" with its outer quotes.
    std::string field = "\"";
    for (const char c : text) {
        field += c == '"' ? "\"\"" : std::string(1, c);
    }
    return field + "\"";
}

// Serves for one call: Prepare appends to the measure names and units, so a second call would list
// them twice. The options and both streams are held by reference and must outlive the object.
class Sweep {
  public:
    Sweep(const SimulateOptions& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err) {}

    // Returns 0 when every run succeeded, 1 when a run failed or the netlist could not be used,
    // and 2 for a wrong command line.
    int operator()() {
        if (const int exit = Prepare(); exit != 0) {
            return exit;
        }
        const auto start = std::chrono::steady_clock::now();
        // No more workers than runs: 3 runs on 8 cores start 3. hardware_concurrency may return 0
        // when it cannot tell, which counts as 1.
        const std::size_t jobs = std::min(runs_, options_.jobs.value_or(std::max<std::size_t>(
                                                     1, std::thread::hardware_concurrency())));
        WriteHead();
        // The increment is atomic, so each run number goes to exactly one worker without taking
        // the mutex.
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        // A slow early run lets later rows pile up here until it is finished.
        std::map<std::size_t, Row> done;  // rows not yet written
        std::vector<std::thread> workers;
        for (std::size_t j = 0; j < jobs; ++j) {
            workers.emplace_back([&] {
                for (std::size_t run = next++; run < runs_; run = next++) {
                    Row row;
                    // An exception leaving a thread's function would end the whole program, so it
                    // is turned into a failed row. That row may still be empty, hence the resize.
                    try {
                        row = Run(run);
                    } catch (const std::exception& error) {  // the run's row, not the sweep's end
                        row.measures.resize(measures_.size());
                        row.error = error.what();
                    }
                    // The child has already finished at this point, so the lock is held just for
                    // the handover. One notification is enough because a single thread waits.
                    const std::lock_guard<std::mutex> lock(mutex);
                    done.emplace(run, std::move(row));
                    finished.notify_one();
                }
            });
        }
        std::size_t failed = 0;
        // Asks for the rows strictly in run order: if run 1 is done before run 0, it stays in the
        // map for one more round.
        for (std::size_t run = 0; run < runs_; ++run) {
            Row row;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The condition is checked before sleeping, so a row stored earlier is not missed,
                // and a wake-up for another run just goes back to waiting.
                finished.wait(lock, [&] { return done.contains(run); });
                row = std::move(done.at(run));
                done.erase(run);
            }
            // The row is counted and written after the lock is released, so slow output does not
            // hold up the workers.
            failed += row.error.empty() ? 0u : 1u;
            WriteRow(run, row);
        }
        // The workers use this function's locals by reference and must have ended before it
        // returns. All rows have been taken by now, so each finds no further run and leaves its
        // loop.
        for (std::thread& worker : workers) {
            worker.join();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        WriteTail(failed, jobs, seconds);
        if (!options_.quiet) {
            // The closing line goes to the error stream and so stays out of the table or document.
            // Rounded to hundredths: 12.3456 seconds are given as 12.35.
            err_ << "udm-host simulate: " << runs_ << " runs, " << failed << " failed, in "
                 << FormatValue(std::round(seconds * 100) / 100) << " s on " << jobs
                 << " worker process" << (jobs == 1 ? "" : "es") << '\n';
        }
        return failed == 0 ? 0 : 1;
    }

  private:
    // Returns the exit code, so that a caller can report and leave in one statement.
    int UsageFault(const std::string& what) {
        err_ << "udm-host simulate: " << what << "\nsee 'udm-host help simulate' for the usage\n";
        return 2;
    }

    // Checks the sweep and reads the netlist once, with its own values: a
    // fault there would be every run's, so it stops the sweep.
    int Prepare() {
        const std::vector<SweepAxis>& axes = options_.sweeps;
        for (std::size_t i = 0; i < axes.size(); ++i) {
            // Compares with the earlier axes alone, so a repeated name is reported at its second
            // appearance.
            for (std::size_t j = 0; j < i; ++j) {
                if (axes[j].name == axes[i].name) {
                    return UsageFault("--sweep " + axes[i].text + ": parameter " +
                                      Quoted(axes[i].name) + " is swept twice");
                }
            }
            // Arguments passes each swept value as a --set of its own, which would stand beside
            // the user's for the same name.
            for (const ParameterOverride& set : options_.sets) {
                if (set.name == axes[i].name) {
                    return UsageFault("--sweep " + axes[i].text + ": parameter " +
                                      Quoted(axes[i].name) + " is given by " + set.origin + " too");
                }
            }
        }
        // Counting multiplies axis sizes and starts nothing, so an oversized sweep is refused
        // before the netlist is read.
        const std::optional<std::size_t> runs = RunCount(axes);
        if (!runs) {
            return UsageFault("the sweep makes more than " + std::to_string(kMostRuns) +
                              " runs; spread it over several commands");
        }
        runs_ = *runs;
        // An absent --csv does not compare equal to "-". The message takes the first axis's name,
        // so at least one sweep must be present.
        if (options_.csv == "-") {
            return UsageFault(
                "--csv - would write every run of a sweep to standard output: give a file name "
                "with the swept values in it, such as 'run-{" +
                axes.front().name + "}.csv'");
        }
        if (options_.csv) {
            if (const std::string fault = PatternFault(*options_.csv, axes); !fault.empty()) {
                return UsageFault(fault);
            }
        }
        try {
            const Netlist netlist = ReadCommandNetlist(options_);
            std::vector<std::string> names;
            for (const Parameter& parameter : netlist.parameters) {
                names.push_back(parameter.name);
            }
            for (const SweepAxis& axis : axes) {
                // Each axis must name a parameter the netlist defines; otherwise every child would
                // be given a --set for an unknown name.
                if (std::find(names.begin(), names.end(), axis.name) == names.end()) {
                    const std::string nearest = host::NearestText(axis.name, names, 1);
                    return UsageFault("--sweep " + axis.text + ": the netlist has no parameter " +
                                      Quoted(axis.name) +
                                      (nearest.empty() ? ", and no param line" : "; " + nearest));
                }
            }
            // A non-empty answer ends the command before a run starts.
            if (!SayWarnings(CommandWarnings(options_, netlist), options_.strict, err_).empty()) {
                return 1;
            }
            std::string fault;
            // The plan itself is not kept; this call is made for its fault, which would otherwise
            // come back from each child.
            if (!PlanRun(options_, netlist, fault)) {
                return UsageFault(fault);
            }
            // The columns that --output and the measures name.
            const Simulator simulator(netlist, options_.library);
            // The simulator built here is asked for column names and units and takes no step; the
            // runs simulate in their own processes.
            const std::vector<std::string> columns = simulator.columns();
            if (options_.output) {
                if (const ColumnChoice choice = ChooseColumns(columns, *options_.output);
                    !choice.fault.empty()) {
                    return UsageFault("--output: " + choice.fault);
                }
            }
            const std::vector<std::size_t> measured = MeasureColumns(netlist, columns);
            // measured[i] is the column of netlist.measures[i]. Names and units are copied out
            // because the netlist and the simulator end with this block.
            for (std::size_t i = 0; i < measured.size(); ++i) {
                measures_.push_back(netlist.measures[i].name);
                units_.push_back(MeasureUnit(netlist.measures[i], simulator, measured[i]));
            }
        } catch (const UnknownParameterError& error) {
            // Handlers are tried from the top, so the wider runtime_error has to stay last. An
            // unknown parameter counts as wrong usage and gives 2, the other errors give 1.
            return UsageFault(error.what());
        } catch (const NetlistError& error) {
            err_ << error.what() << '\n';
            return 1;
        } catch (const std::runtime_error& error) {
            err_ << "udm-host simulate: " << error.what() << '\n';
            return 1;
        }
        // Looked up once, before the workers start, and shared by all of them.
        self_ = platform::ExecutablePath();
        return 0;
    }

    // The command of one run: the sweep's own command line but for its own
    // options, the run's values, and --json for the report it gives back.
    std::vector<std::string> Arguments(std::span<const double> values,
                                       const std::string& csv) const {
        std::vector<std::string> arguments{"simulate", options_.library};
        if (options_.netlist) {
            arguments.push_back(*options_.netlist);
        }
        // The sweep's own options are left out: --sweep would make the child sweep again, --jobs
        // has no use for a single run, and --csv and --json are added below in the form this run
        // needs.
        for (const host::GivenOption& given : options_.given) {
            if (std::find(kSweepOptions.begin(), kSweepOptions.end(), given.name) ==
                kSweepOptions.end()) {
                // An option and its value travel as one argument, such as --name=value; an option
                // with an empty value is passed as a bare flag.
                arguments.push_back("--" + std::string(given.name) +
                                    (given.value.empty() ? "" : "=" + std::string(given.value)));
            }
        }
        // values[i] belongs to the i-th sweep. The text reads back to exactly the same double, so
        // the child simulates the value that the table shows.
        for (std::size_t i = 0; i < values.size(); ++i) {
            arguments.push_back("--set=" + options_.sweeps[i].name + "=" + ValueText(values[i]));
        }
        if (!csv.empty()) {
            arguments.push_back("--csv=" + csv);
        }
        arguments.push_back("--json");
        return arguments;
    }

    // Called from several workers at once without a lock, which works because it reads the members
    // and changes nothing but its own row.
    Row Run(std::size_t run) const {
        const std::vector<double> values = RunValues(options_.sweeps, run);
        Row row;
        if (options_.csv) {
            row.csv = RunFileName(*options_.csv, options_.sweeps, values);
        }
        // Sized before the child starts, so the early return below also gives a row that can be
        // written.
        row.measures.resize(measures_.size());
        platform::ChildResult child;
        try {
            // A child that cannot be run costs this row alone. The row keeps its file name and
            // gets the error's text.
            child = platform::RunChild(self_, Arguments(values, row.csv), kRunTimeout, kKeptReport);
        } catch (const std::runtime_error& error) {
            row.error = error.what();
            return row;
        }
        ReadReport(child, row);
        return row;
    }

    // The run's error and measures from its report, the last document of
    // its output, after what it said on standard error.
    void ReadReport(const platform::ChildResult& child, Row& row) const {
        std::istringstream lines(child.output);
        std::vector<std::string> said;
        std::size_t documentLine = std::string::npos;
        for (std::string line; std::getline(lines, line);) {
            // Drops the carriage return of a Windows line ending, which would keep the comparison
            // with "{" from matching.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // Remembers the latest line that is exactly "{"; a later one replaces an earlier one,
            // and an indented brace does not match. The size before the push is the index this
            // line is about to get.
            documentLine = line == "{" ? said.size() : documentLine;
            said.push_back(std::move(line));
        }
        host::Json document;
        if (documentLine != std::string::npos) {
            std::string text;
            for (std::size_t i = documentLine; i < said.size(); ++i) {
                text += said[i] + '\n';
            }
            // With exceptions switched off, a broken text gives a discarded value, which is no
            // object. That leads to the same branch as finding no document at all.
            document = host::Json::parse(text, nullptr, false);
        }
        if (!document.is_object()) {
            row.error = "the run's process " + child.how + " without a report";
            // Searches from the end for the last line that is not empty, as the likeliest hint of
            // why the process stopped.
            const auto last = std::find_if(said.rbegin(), said.rend(),
                                           [](const std::string& line) { return !line.empty(); });
            if (last != said.rend()) {
                row.error += "; last said: " + *last;
            }
            return;
        }
        // The report's own error says more than the exit status and goes first. A null "error" is
        // no string, so the exit status still decides then.
        if (document.contains("error") && document["error"].is_string()) {
            row.error = document["error"].get<std::string>();
        } else if (!child.exited || child.exitCode != 0) {
            row.error = "the run's process " + child.how;
        }
        // Measures are taken even from a run with an error. They are matched by name and not by
        // position; an unknown name is skipped, and a null value leaves its entry empty.
        if (document.contains("measures") && document["measures"].is_array()) {
            for (const host::Json& measure : document["measures"]) {
                const auto name = std::find(measures_.begin(), measures_.end(),
                                            measure.value("name", std::string()));
                if (name != measures_.end() && measure.contains("value") &&
                    measure["value"].is_number()) {
                    row.measures[static_cast<std::size_t>(name - measures_.begin())] =
                        measure["value"].get<double>();
                }
            }
        }
    }

    void WriteHead() {
        // The JSON document is opened by hand and left inside the "runs" array, so that rows can
        // follow one by one without keeping the whole sweep in memory. WriteTail has to close it.
        // dump() adds the quotes and escapes of the strings.
        if (options_.json) {
            host::Json axes = host::Json::array();
            for (const SweepAxis& axis : options_.sweeps) {
                axes.push_back({{"name", axis.name}, {"values", axis.values.size()}});
            }
            host::Json measures = host::Json::array();
            for (std::size_t i = 0; i < measures_.size(); ++i) {
                measures.push_back({{"name", measures_[i]}, {"unit", units_[i]}});
            }
            out_ << "{\n  \"command\": \"simulate\",\n  \"library\": "
                 << host::Json(options_.library).dump() << ",\n  \"netlist\": "
                 << host::Json(options_.netlist.value_or(kExampleNetlistName)).dump()
                 << ",\n  \"sweep\": " << axes.dump() << ",\n  \"measures\": " << measures.dump()
                 << ",\n  \"runs\": [";
            return;
        }
        // Two lines with the same number of fields. With one axis f and one measure gain in dB
        // they are "# units: ,,dB," and "run,f,gain,error": axes have no unit, and the last comma
        // stands for the error column.
        std::string units = "# units: ";
        std::string header = "run";
        for (const SweepAxis& axis : options_.sweeps) {
            units += ',';
            header += ',' + CsvField(axis.name);
        }
        for (std::size_t i = 0; i < measures_.size(); ++i) {
            units += ',' + CsvField(units_[i]);
            header += ',' + CsvField(measures_[i]);
        }
        out_ << units << ",\n" << header << ",error\n";
    }

    void WriteRow(std::size_t run, const Row& row) {
        // Worked out again from the run number, which gives the same values the worker used
        // without storing them in the row.
        const std::vector<double> values = RunValues(options_.sweeps, run);
        if (options_.json) {
            // Keyed by name, which loses nothing because Prepare refuses a parameter that is swept
            // twice.
            host::Json parameters = host::Json::object();
            for (std::size_t i = 0; i < values.size(); ++i) {
                parameters[options_.sweeps[i].name] = values[i];
            }
            host::Json measures = host::Json::object();
            for (std::size_t i = 0; i < measures_.size(); ++i) {
                measures[measures_[i]] =
                    row.measures[i] ? host::Json(*row.measures[i]) : host::Json();
            }
            // Runs count from 0 inside and from 1 in the output, in both forms.
            host::Json entry{{"run", run + 1},
                             {"parameters", parameters},
                             {"measures", measures},
                             {"error", row.error.empty() ? host::Json() : host::Json(row.error)}};
            if (!row.csv.empty()) {
                entry["csv"] = row.csv;
            }
            // The comma goes before every entry but the first, so the array has none at its end
            // however many rows follow.
            out_ << (run == 0 ? "\n    " : ",\n    ") << entry.dump();
        } else {
            out_ << run + 1;
            for (const double value : values) {
                out_ << ',' << ValueText(value);
            }
            // A measure without a value leaves its field empty, which keeps the later columns in
            // place.
            for (const std::optional<double>& measure : row.measures) {
                out_ << ',' << (measure ? ValueText(*measure) : "");
            }
            out_ << ',' << CsvField(row.error) << '\n';
        }
        // Flushed after each row, so a reader can follow a long sweep and finished rows are not
        // held back in the buffer.
        out_ << std::flush;
    }

    void WriteTail(std::size_t failed, std::size_t jobs, double seconds) {
        // Closes the array and the object that WriteHead opened. The CSV form needs no ending and
        // gets none.
        if (options_.json) {
            const host::Json summary{
                {"runs", runs_}, {"failed", failed}, {"jobs", jobs}, {"seconds", seconds}};
            out_ << "\n  ],\n  \"summary\": " << summary.dump() << "\n}\n" << std::flush;
        }
    }

    const SimulateOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    // Set by Prepare and unchanged while the workers run, as are the members below.
    std::size_t runs_ = 0;
    // Entry i of both lists and entry i of a row's measures describe the same measure.
    std::vector<std::string> measures_, units_;  // names and units, in order
    std::string self_;                           // udm-host itself
};

}  // namespace

int RunSweep(const SimulateOptions& options, std::ostream& out, std::ostream& err) {
    return Sweep(options, out, err)();
}

}  // namespace rovesk::simulate
