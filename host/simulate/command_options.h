// The command line of udm-host simulate: its operands and its table of
// options (host/options.h), each option declared once.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/simulate/method.h"
#include "host/simulate/netlist.h"
#include "host/simulate/sweep.h"
#include "host/simulate/transient.h"
#include "host/simulate/warnings.h"

namespace rovesk::simulate {

struct SimulateOptions {
    std::string library;
    std::optional<std::string> netlist;
    std::optional<double> step;
    std::optional<double> stop;
    std::optional<Method> method;
    std::size_t maxSteps = kDefaultMaxSteps;
    std::optional<std::string> csv;
    std::optional<std::string> output;
    std::size_t every = 1;
    bool quiet = false;
    bool json = false;
    bool strict = false;
    std::vector<ParameterOverride> sets;  // --set NAME=VALUE, in order
    std::vector<std::string> measures;    // --measure TEXT, measure lines without the keyword
    std::vector<SweepAxis> sweeps;        // --sweep, in order: the first varies slowest
    std::optional<std::size_t> jobs;      // --jobs N
    // The slips of the command line's own numbers.
    std::vector<Warning> warnings;
    // The options as given, in order.
    std::vector<host::GivenOption> given;
};

// The table of options, each taking its value into `options`.
std::vector<host::Option> SimulateOptionTable(SimulateOptions& options);

// The options of `arguments`, or nothing with the exit code (host/options.h).
struct ParsedSimulateOptions {
    std::optional<SimulateOptions> options;
    int exitCode = 0;
};
ParsedSimulateOptions ParseSimulateOptions(host::Arguments arguments, std::ostream& out,
                                           std::ostream& err);

}  // namespace rovesk::simulate
