// What a run of udm-host simulate takes from its command line and its
// netlist, for a single run and for a sweep alike: the netlist read with
// the command line's values and measures, the warnings of both, and the
// run's step, stop and method.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/report.h"
#include "host/simulate/command_options.h"
#include "host/simulate/netlist.h"
#include "host/simulate/simulator.h"
#include "host/simulate/warnings.h"

namespace rovesk::simulate {

// The netlist (the built-in example without one), read with --set and
// --measure, and `extra` overrides after those. Throws as ParseNetlist.
Netlist ReadCommandNetlist(const SimulateOptions& options,
                           std::span<const ParameterOverride> extra = {});

// The warnings of the command line, then those of the netlist, then a
// library of the command line that it leaves unused.
Warnings CommandWarnings(const SimulateOptions& options, const Netlist& netlist);

// Says every warning on `err`, as an error under --strict; returns why the
// run may not start ("" when it may): under --strict, any warning.
std::string SayWarnings(const Warnings& warnings, bool strict, std::ostream& err);

// Each warning as an object: kind, file, line and text.
host::Json WarningsJson(const Warnings& warnings);
// Every parameter by its name, with its value.
host::Json ParametersJson(const Netlist& netlist);

// The column of every measure; one that names no column is a NetlistError
// at its line, with the nearest names.
std::vector<std::size_t> MeasureColumns(const Netlist& netlist,
                                        const std::vector<std::string>& columns);
// The unit of a measure's value: its column's, or s for a crossing time.
std::string MeasureUnit(const Measure& measure, const Simulator& simulator, std::size_t column);

// The run that the command line and the netlist's transient line ask for,
// and its count of grid steps; nothing, with the fault of the command line
// in `fault`, when the step or the stop is missing or the steps would be
// too many.
struct RunPlan {
    RunOptions run;
    std::size_t steps = 0;
};
std::optional<RunPlan> PlanRun(const SimulateOptions& options, const Netlist& netlist,
                               std::string& fault);

}  // namespace rovesk::simulate
