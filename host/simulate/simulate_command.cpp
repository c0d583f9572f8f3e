// udm-host simulate: a transient of a netlist through its component libraries.
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <optional>
#include <ostream>
#include <string>

#include "host/commands.h"
#include "host/simulate/netlist.h"
#include "host/simulate/number.h"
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

// Final values listed in the summary; a large network lists its first ones.
constexpr std::size_t kMaxListedValues = 24;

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

// Writes one row per recorded state.
class CsvWriter {
  public:
    CsvWriter(const std::string& path, const std::vector<std::string>& columns) : out_(path) {
        if (!out_) {
            throw std::runtime_error("cannot write '" + path + "'");
        }
        out_ << "time";
        for (const std::string& column : columns) {
            out_ << ',' << column;
        }
        out_ << '\n';
    }

    void Row(double time, std::span<const double> values) {
        Write(time);
        for (const double value : values) {
            out_ << ',';
            Write(value);
        }
        out_ << '\n';
        ++rows_;
    }

    std::size_t Finish(const std::string& path) {
        out_.close();
        if (!out_) {
            throw std::runtime_error("cannot write '" + path + "'");
        }
        return rows_;
    }

  private:
    void Write(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.12g", value);
        out_ << text;
    }

    std::ofstream out_;
    std::size_t rows_ = 0;
};

void PrintMessages(const std::vector<simulate::ComponentMessage>& messages, std::ostream& out) {
    if (messages.empty()) {
        out << "messages           none\n";
        return;
    }
    out << "messages           " << messages.size() << '\n';
    for (const simulate::ComponentMessage& message : messages) {
        std::string text = message.text;
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            text.insert(at + 1, "      ");
        }
        out << "  " << message.instance << ", severity " << message.severity << ":\n      " << text
            << '\n';
    }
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
        std::optional<CsvWriter> csv;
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

        const std::size_t unknowns = simulator.unknownCount();
        const std::size_t nodes = simulator.nodeUnknownCount();
        out << "network            " << netlist.file << ": " << netlist.elements.size()
            << " host elements, " << simulator.instanceCount() << " component instances\n"
            << "unknowns           " << unknowns << " (" << nodes << " node velocities, "
            << unknowns - nodes << " extra variables)\n"
            << "method             backward Euler, fixed step " << options->step
            << " s, one sparse LU factorisation\n"
            << "steps              " << summary.steps << ", to t = " << summary.endTime << " s\n"
            << "Newton iterations  " << summary.newtonIterations;
        if (summary.steps > 0) {
            out << " (" << std::fixed << std::setprecision(2)
                << static_cast<double>(summary.newtonIterations) /
                       static_cast<double>(summary.steps)
                << " per step)" << std::defaultfloat << std::setprecision(6);
        }
        out << "\nfinal values\n";
        const std::vector<double> values = simulator.Values();
        const std::vector<std::string>& columns = simulator.columns();
        for (std::size_t i = 0; i < values.size() && i < kMaxListedValues; ++i) {
            out << "  " << std::left << std::setw(17) << columns[i] << std::right
                << std::setprecision(9) << values[i] << std::setprecision(6) << '\n';
        }
        if (values.size() > kMaxListedValues) {
            out << "  ... and " << values.size() - kMaxListedValues << " more\n";
        }
        PrintMessages(simulator.messages(), out);
        if (simulator.locksCounted()) {
            out << "locks              balanced after every call\n";
        } else {
            out << "locks              not counted: " << simulator.instanceCount()
                << " instances take fixed blocks (a process holds at most 65536 movable)\n";
        }
        if (csv) {
            out << "csv                " << *options->csv << " (" << csv->Finish(*options->csv)
                << " rows)\n";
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
