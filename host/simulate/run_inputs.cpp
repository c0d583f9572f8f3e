/*
 * Merges what the command line and the netlist say about a run, and gives warnings, parameters and
 * measures the form that output needs. The netlist is read first, as the other functions work on
 * it. Faults leave in two ways: those of the netlist's text are thrown, while PlanRun and
 * SayWarnings hand back a text for the caller to act on.
 */
#include "host/simulate/run_inputs.h"

#include <algorithm>
#include <vector>

#include "host/nearest.h"
#include "host/simulate/text.h"

namespace rovesk::simulate {

Netlist ReadCommandNetlist(const SimulateOptions& options,
                           std::span<const ParameterOverride> extra) {
    NetlistInputs inputs;
    inputs.overrides = options.sets;
    // The order decides: Parameters keeps the last override of a name, so a value in extra wins
    // over one from --set.
    inputs.overrides.insert(inputs.overrides.end(), extra.begin(), extra.end());
    inputs.measures = options.measures;
    return options.netlist ? ReadNetlistFile(*options.netlist, inputs)
                           : ParseNetlist(ExampleNetlist(), kExampleNetlistName, {}, inputs);
}

Warnings CommandWarnings(const SimulateOptions& options, const Netlist& netlist) {
    Warnings warnings;
    for (const Warning& warning : options.warnings) {
        warnings.Add(warning);
    }
    for (const Warning& warning : netlist.warnings.all()) {
        warnings.Add(warning);
    }
    if (std::optional<Warning> unused = UnusedLibrary(netlist, options.library)) {
        warnings.Add(std::move(*unused));
    }
    return warnings;
}

// The warnings are written in either mode; only under --strict does a non-empty list also give a
// text that stops the run.
std::string SayWarnings(const Warnings& warnings, bool strict, std::ostream& err) {
    for (const Warning& warning : warnings.all()) {
        err << warning.Line(strict) << '\n';
    }
    if (!strict || warnings.empty()) {
        return "";
    }
    const std::string fault =
        std::to_string(warnings.all().size()) + " warning(s), which --strict makes errors";
    err << "udm-host simulate: " << fault << '\n';
    return fault;
}

host::Json WarningsJson(const Warnings& warnings) {
    host::Json list = host::Json::array();
    for (const Warning& warning : warnings.all()) {
        list.push_back({{"kind", WarningKindName(warning.kind)},
                        {"file", warning.file},
                        {"line", warning.line},
                        {"text", warning.text}});
    }
    return list;
}

host::Json ParametersJson(const Netlist& netlist) {
    host::Json parameters = host::Json::object();
    for (const Parameter& parameter : netlist.parameters) {
        parameters[parameter.name] = parameter.value;
    }
    return parameters;
}

// The result runs parallel to netlist.measures: entry i is the column index of measure i, and two
// measures of one column give the same index twice.
std::vector<std::size_t> MeasureColumns(const Netlist& netlist,
                                        const std::vector<std::string>& columns) {
    std::vector<std::size_t> found;
    for (const Measure& measure : netlist.measures) {
        const auto column = std::find(columns.begin(), columns.end(), measure.column);
        if (column == columns.end()) {
            throw NetlistError(measure.file, measure.columnAt,
                               "the network has no column " + Quoted(measure.column) + "; " +
                                   host::NearestText(measure.column, columns, 3));
        }
        found.push_back(static_cast<std::size_t>(column - columns.begin()));
    }
    return found;
}

std::string MeasureUnit(const Measure& measure, const Simulator& simulator, std::size_t column) {
    return measure.kind == MeasureKind::kCross ? "s" : simulator.unit(column);
}

// Step and stop are settled separately, so --step can be combined with the stop of the transient
// line. On success fault is left as it was.
std::optional<RunPlan> PlanRun(const SimulateOptions& options, const Netlist& netlist,
                               std::string& fault) {
    const std::optional<Analysis>& analysis = netlist.analysis;
    std::optional<double> step = options.step;
    std::optional<double> stop = options.stop;
    if (analysis) {
        step = step.value_or(analysis->step);
        stop = stop.value_or(analysis->stop);
    }
    // With both missing, only --step is named.
    if (!step || !stop) {
        fault = std::string(step ? "--stop" : "--step") +
                " is missing, and the netlist has no transient line that gives it";
        return std::nullopt;
    }
    RunPlan plan;
    plan.run.step = *step;
    plan.run.stop = *stop;
    plan.run.every = options.every;
    plan.run.maxSteps = options.maxSteps;
    // The command line goes before the transient line; with a method from neither, the default of
    // RunOptions stays.
    if (options.method) {
        plan.run.method = *options.method;
    } else if (analysis && analysis->method) {
        plan.run.method = *analysis->method;
    }
    // StepCount throws when it refuses the values. Caught here, its message becomes a fault of the
    // command line instead of an error of the simulation.
    try {
        plan.steps = StepCount(plan.run.step, plan.run.stop, plan.run.maxSteps);
    } catch (const SimulationError& error) {
        fault = error.what();
        return std::nullopt;
    }
    return plan;
}

}  // namespace rovesk::simulate
