// udm-host simulate: a transient of a netlist through its component libraries.
#include <optional>
#include <ostream>
#include <string>

#include "host/commands.h"
#include "host/simulate/netlist.h"
#include "host/simulate/number.h"
#include "host/simulate/output.h"
#include "host/simulate/simulator.h"

namespace rovesk::host {
namespace {

constexpr const char* kUsage =
    "usage: udm-host simulate LIBRARY [NETLIST] --step S --stop T [--csv FILE]\n"
    "  LIBRARY    the component library that a netlist names as $LIBRARY\n"
    "  NETLIST    the network (docs/netlist.md); the built-in example when left out\n"
    "  --step S   fixed time step in s (numbers as in netlists: 1m is 0.001)\n"
    "  --stop T   end time in s\n"
    "  --csv FILE write time, node velocities and every output at every step\n";

struct Options {
    std::string library;
    std::optional<std::string> netlist;
    double step = 0.0;
    double stop = 0.0;
    std::optional<std::string> csv;
};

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
            continue;
        }
        if (argument != "--step" && argument != "--stop") {
            err << "udm-host simulate: unknown option " << argument << '\n' << kUsage;
            return std::nullopt;
        }
        const std::optional<double> number = simulate::ReadNumber(value);
        const bool isStep = argument == "--step";
        if (!number || (isStep ? !(*number > 0.0) : !(*number >= 0.0))) {
            err << "udm-host simulate: " << argument << " expects a time in s "
                << (isStep ? "above zero" : "of zero or more") << ", got '" << value << "'\n";
            return std::nullopt;
        }
        (isStep ? options.step : options.stop) = *number;
        (isStep ? haveStep : haveStop) = true;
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
    try {
        const simulate::Netlist netlist =
            options->netlist
                ? simulate::ReadNetlistFile(*options->netlist)
                : simulate::ParseNetlist(simulate::ExampleNetlist(), simulate::kExampleNetlistName);
        simulate::Simulator simulator(netlist, options->library);
        std::optional<simulate::CsvWriter> csv;
        if (options->csv) {
            csv.emplace(*options->csv, simulator.columns());
        }
        simulate::Simulator::Recorder record;
        if (csv) {
            record = [&csv](double time, std::span<const double> values) {
                csv->Row(time, values);
            };
        }
        const simulate::RunSummary summary = simulator.Run(options->step, options->stop, record);
        simulate::PrintSummary(simulator, options->step, summary, out);
        if (csv) {
            out << "csv                " << *options->csv << " (" << csv->Finish() << " rows)\n";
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
