// A sweep of udm-host simulate: every run a udm-host simulate of its own,
// in up to --jobs worker processes at once, and one table of the swept
// values and the measures of every run, in the order of the runs. Each run
// is one independent command, so a larger study can be spread over many
// machines by any engine that runs commands (docs/netlist.md).
#pragma once

#include <ostream>

#include "host/simulate/command_options.h"

namespace rovesk::simulate {

// Runs the sweep of `options` (whose sweeps are not empty): the table on
// `out` (CSV, or JSON with --json), warnings, faults and the summary line on
// `err`. Returns 0 when every run succeeded, 1 when any failed (its row
// holds its error) or the netlist is at fault, 2 for a wrong command line.
int RunSweep(const SimulateOptions& options, std::ostream& out, std::ostream& err);

}  // namespace rovesk::simulate
