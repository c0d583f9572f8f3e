/*
 * Defines the simulate command's line: its operands, its help and a table of options whose
 * handlers write straight into a SimulateOptions. A handler returns an empty string when it
 * accepts a value and the message to show when it does not, while doubtful but usable values are
 * accepted and added to the warnings. ParseSimulateOptions builds the table over a local object,
 * lets the shared parser run it, then copies the operands and hands the object to the caller.
 */
#include "host/simulate/command_options.h"

#include <algorithm>

#include "host/commands.h"
#include "host/simulate/number.h"
#include "host/simulate/text.h"
#include "support/truncation.h"

namespace rovesk::host {
namespace {

constexpr Operand kOperands[] = {
    {"LIBRARY", "the component library that a netlist names as $LIBRARY"},
    {"NETLIST", "the network (docs/netlist.md); the built-in example when\nleft out", true},
};

}  // namespace

const CommandSpec kSimulateCommand{
    "simulate", kOperands,
    "run a transient of the network (the built-in example\n"
    "when NETLIST is left out) and print a summary, or a\n"
    "sweep of runs and the table of their measures",
    "  run a transient of the network and print a summary: unknowns, method, steps,\n"
    "  Newton iterations, final values, measures and the components' messages.\n"
    "  The step, the stop and the method come from the netlist's transient line\n"
    "  unless the options give them; --set gives a parameter another value, and\n"
    "  --sweep runs once per value. Likely slips are warnings on standard error.\n"};

}  // namespace rovesk::host

namespace rovesk::simulate {
namespace {

// A time above zero, read as netlists read numbers, into `slot`; its slip
// is a warning.
std::string TakeTime(std::string_view option, std::string_view value, std::optional<double>& slot,
                     std::vector<Warning>& warnings) {
    // A value that cannot be read returns here, before the slot is touched, so a refused option
    // never replaces a time already taken.
    const NumberReading reading = ReadNumber(value);
    if (!reading) {
        return "--" + std::string(option) + " expects a time in s" +
               NumberFaultText(reading, value);
    }
    // Written as a negated comparison so that a NaN is refused too, since it compares false with
    // everything.
    if (!(reading.value > 0.0)) {
        return "--" + std::string(option) + " expects a time in s above zero, got " + Quoted(value);
    }
    slot = reading.value;
    // A slip does not refuse the value: it is already stored, and the warning quotes the option as
    // typed.
    if (std::optional<Slip> slip = NumberSlip(value, reading.value)) {
        warnings.push_back(
            {slip->kind, "--" + std::string(option) + " " + std::string(value), 0, slip->text});
    }
    return "";
}

// NAME=VALUE, the value a number or {expression}, for the netlist to read.
std::string TakeSet(std::string_view value, std::vector<ParameterOverride>& sets) {
    // The split is at the first equals sign, so the value may hold more of them: A={B==1} gives
    // the name A and the value {B==1}. An empty name is refused here, but an empty value is passed
    // on.
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        return "--set expects NAME=VALUE, got " + Quoted(value);
    }
    sets.push_back({std::string(value.substr(0, equals)), std::string(value.substr(equals + 1)),
                    "--set " + std::string(value)});
    return "";
}

// A whole number of `what` from 1, at most kMostMaxSteps when `bounded`, into
// `slot`. Any text of a whole number will do: 123, 1e3, 1.5k.
std::string TakeWhole(std::string_view option, std::string_view value, bool bounded,
                      std::size_t& slot, std::string_view what = "steps") {
    const NumberReading reading = ReadNumber(value);
    // Serves as the limit when `bounded` and as a clamp in any case. With the limit of 2147483647
    // that the help gives, 3e9 is refused for --max-steps, while --every accepts it and stores
    // 2147483647. The clamp also keeps the value within what the 32-bit truncation can hold.
    const double most = static_cast<double>(kMostMaxSteps);
    const std::string mostText = std::to_string(kMostMaxSteps);
    // The first condition that holds gives the reason, so the order matters: the number is looked
    // at only once it is known to have been read, and the fraction test comes before the range
    // tests. Thus 0.5 is "not a whole number", 0 is "below 1", and 1.5k is 1500 and passes with an
    // empty reason.
    const std::string why = reading.fault == NumberFault::kNotANumber   ? "not a number"
                            : reading.fault == NumberFault::kOutOfRange ? "out of range"
                            : !reading.whole                            ? "not a whole number"
                            : reading.value < 1.0                       ? "below 1"
                            : bounded && reading.value > most           ? "above " + mostText
                                                                        : "";
    if (!why.empty()) {
        return "--" + std::string(option) + " expects a whole number of " + std::string(what) +
               " from 1" + (bounded ? " to " + mostText : "") + ", got " + Quoted(value) +
               ", which is " + why;
    }
    // No run takes more steps than the most, so a larger count means the same.
    slot = static_cast<std::size_t>(TruncateToInt32(std::min(reading.value, most)));
    return "";
}

}  // namespace

// The handlers capture `o` by reference, so it must outlive the table and stay where it is while
// the table is in use. Options with a single slot overwrite it when given again, whereas --set,
// --measure and --sweep append.
std::vector<host::Option> SimulateOptionTable(SimulateOptions& o) {
    return {
        {"step", "S", "fixed time step in s (numbers as in netlists: 1m is\n0.001), at most T",
         [&o](std::string_view value) { return TakeTime("step", value, o.step, o.warnings); }},
        {"stop", "T", "end time in s",
         [&o](std::string_view value) { return TakeTime("stop", value, o.stop, o.warnings); }},
        {"method", "M",
         "euler (backward Euler, first order, the default) or bdf2\n"
         "(second order); step, stop and method override the\n"
         "netlist's transient line",
         [&o](std::string_view value) {
             // An unknown name leaves the method empty, and that same emptiness selects the
             // message on the next line.
             o.method = MethodNamed(value);
             return o.method ? "" : "--method expects euler or bdf2, got " + Quoted(value);
         }},
        {"csv", "FILE",
         "write time and the columns at every step, under a line\n"
         "of units; FILE - writes to standard output, and the\n"
         "summary to standard error",
         host::KeepText(o.csv)},
        {"output", "COLS",
         "the columns, comma-separated, * and ? as wildcards:\n"
         "'v(*),G*.F' (default: every node's velocity and\n"
         "displacement, every element's force and every component\n"
         "output)",
         host::KeepText(o.output)},
        {"every", "N", "record t = 0, every Nth step and the last",
         [&o](std::string_view value) { return TakeWhole("every", value, false, o.every); }},
        {"max-steps", "N", "the most steps a run may take (default 10000000, at most\n2147483647)",
         [&o](std::string_view value) { return TakeWhole("max-steps", value, true, o.maxSteps); }},
        {"set", "NAME=VALUE",
         "give parameter NAME the value (a number or {expression})\n"
         "in place of its param line's; may be repeated",
         [&o](std::string_view value) { return TakeSet(value, o.sets); }},
        {"measure", "TEXT",
         "a measure as a netlist's measure line gives it, without\n"
         "the keyword: 'peak max x(1) from 2'; may be repeated",
         [&o](std::string_view value) {
             // The text is stored unread, so a malformed measure is not refused at this point.
             o.measures.emplace_back(value);
             return std::string();
         }},
        {"sweep", "NAME=VALUES",
         "one run per value of parameter NAME, V1,V2,... or\n"
         "START:STOP:COUNT[:log]; several give their product. Each\n"
         "run is a process of its own; a table of the swept values\n"
         "and the measures of every run goes to standard output\n"
         "(JSON with --json), --csv names each run's file with\n"
         "{NAME} in it, and a run that fails is a row with its error",
         [&o](std::string_view value) {
             // The axis and the fault are separate members, so moving the axis out leaves the
             // fault intact for the return. Warnings about the swept values join the same list as
             // those of the times.
             SweepReading reading = ReadSweep(value, o.warnings);
             if (reading.axis) {
                 o.sweeps.push_back(std::move(*reading.axis));
             }
             return reading.fault;
         }},
        {"jobs", "N", "the worker processes of a sweep (default: one per core)",
         [&o](std::string_view value) {
             // Read into a local first, so that o.jobs changes only for a valid count and
             // otherwise still means the default. The limit of --max-steps applies here as well,
             // with "processes" as the noun in the message.
             std::size_t jobs = 0;
             std::string fault = TakeWhole("jobs", value, true, jobs, "processes");
             if (fault.empty()) {
                 o.jobs = jobs;
             }
             return fault;
         }},
        {"strict", "", "make every warning an error: the run does not start",
         host::SetFlag(o.strict)},
        {"quiet", "",
         "no summary and no progress on a terminal; the components'\n"
         "messages and the warnings still go to standard error",
         host::SetFlag(o.quiet)},
        {"json", "",
         "the summary as one JSON document (printed with --quiet\n"
         "too); on a failure, with the error",
         host::SetFlag(o.json)},
    };
}

// Returns either the options with exit code 0, or no options and the exit code that the parser
// chose.
ParsedSimulateOptions ParseSimulateOptions(host::Arguments arguments, std::ostream& out,
                                           std::ostream& err) {
    // Must be declared before the table, whose handlers write into it, and may be moved from only
    // after parsing is over.
    SimulateOptions options;
    const std::vector<host::Option> table = SimulateOptionTable(options);
    const host::ParsedCommandLine parsed =
        host::ParseCommandLine(host::kSimulateCommand, table, arguments, out, err);
    // Without a line there is nothing to run. The parser was given both streams, so nothing more
    // is printed here.
    if (!parsed.line) {
        return {std::nullopt, parsed.exitCode};
    }
    // Relies on the parser having insisted on LIBRARY, the operand not marked as one that may be
    // left out.
    options.library = std::string(parsed.line->operands[0]);
    // With LIBRARY alone the netlist keeps its initial value, which stands for the built-in
    // example.
    if (parsed.line->operands.size() == 2) {
        options.netlist = std::string(parsed.line->operands[1]);
    }
    options.given = parsed.line->given;
    // The move leaves the table's references on an emptied object, which is harmless because no
    // handler runs after this.
    return {std::move(options), 0};
}

}  // namespace rovesk::simulate
