/*
 * Turns the results of a run into a text report on a stream or into a JSON value. PrintSummary and
 * SummaryJson both query the simulator for counts, method and messages, and both get the final
 * values through ReadFinalValues, which hands them back by callback, block by block. The text form
 * stops listing after a fixed number, while the JSON form takes them all. PrintSummary ends by
 * calling PrintMessages; the measures have printers of their own that work from results already
 * computed and need no simulator.
 */
#include "host/simulate/summary.h"

#include <algorithm>
#include <iomanip>

#include "host/simulate/output.h"

namespace rovesk::simulate {
namespace {

// Final values listed in the text; a large network lists its first ones.
constexpr std::size_t kMaxListedValues = 24;
// Final values read at a time.
constexpr std::size_t kValueBlock = 4096;

// Reads every selected value (an output that is no longer finite stops the
// run here too), a block at a time, since a large network's would take
// megabytes at once; calls list(i, value) for the first `most`.
template <typename List>
void ReadFinalValues(Simulator& simulator, std::size_t most, List list) {
    // With nothing selected the block has size 0 and the step of the loop would be 0 too, but the
    // loop ends before its first pass because 0 < 0 is false.
    const std::size_t count = simulator.selectedCount();
    std::vector<double> block(std::min(count, kValueBlock));
    for (std::size_t first = 0; first < count; first += block.size()) {
        // The last block may be shorter: 10000 selected values are read as 4096, 4096 and 1808.
        const std::span<double> values(block.data(), std::min(block.size(), count - first));
        simulator.Values(first, values);
        // Beyond `most` the values are still read from the simulator but no longer listed, so that
        // the check made by reading covers every selected output and not just the printed ones.
        for (std::size_t i = 0; i < values.size() && first + i < most; ++i) {
            list(first + i, values[i]);
        }
    }
}

// One wording for both reports: the text adds the instance count to it, the JSON carries it as it
// is.
const char* LocksText(const Simulator& simulator) {
    return simulator.locksCounted() ? "balanced after every call" : "not counted";
}

}  // namespace

void PrintMessages(const std::vector<ComponentMessage>& messages, std::size_t dropped,
                   std::ostream& out) {
    // An empty list returns here, so a dropped count is reported only below at least one kept
    // message.
    if (messages.empty()) {
        out << "messages           none\n";
        return;
    }
    out << "messages           " << messages.size() << '\n';
    for (const ComponentMessage& message : messages) {
        out << "  " << host::Printable(message.instance) << ", severity " << message.severity;
        if (message.count > 1) {
            out << " (" << message.count << " times)";
        }
        out << ':';
        // Each line of the text indented, and shown escaped.
        std::string_view text = message.text;
        // Runs at least once, so an empty text still gives one indented line. "a\nb" gives the
        // lines "a" and "b", and a text that ends in a line break gives an empty last line.
        for (bool more = true; more;) {
            const std::size_t end = text.find('\n');
            more = end != std::string_view::npos;
            out << "\n      " << host::Printable(text.substr(0, end));
            // On the last piece `end` is npos, and npos + 1 would wrap to 0; removing the whole
            // size instead leaves the text empty.
            text.remove_prefix(more ? end + 1 : text.size());
        }
        out << '\n';
    }
    if (dropped > 0) {
        out << "  ... and " << dropped << " different message(s) more, not kept\n";
    }
}

void PrintMeasures(std::span<const MeasureResult> results, std::ostream& out) {
    // Without measures not even the heading is printed, so the section disappears from the report.
    if (results.empty()) {
        return;
    }
    out << "measures\n";
    for (const MeasureResult& result : results) {
        // The width applies to the next item alone, but left alignment would stay set on the
        // stream, hence the return to right after the name.
        out << "  " << std::left << std::setw(17) << result.measure->name << std::right;
        if (result.value) {
            out << ShortestText(*result.value) << (result.unit.empty() ? "" : " ") << result.unit;
        } else {
            out << '-';
        }
        out << "  (" << MeasureKindName(result.measure->kind) << ' ' << result.measure->column
            << ")\n";
    }
}

host::Json MeasuresJson(std::span<const MeasureResult> results) {
    host::Json list = host::Json::array();
    for (const MeasureResult& result : results) {
        // A result points to its measure and does not own it, so the measures must still exist
        // here. A default-constructed Json is null, which marks a measure without a value; the key
        // is present either way.
        list.push_back({{"name", result.measure->name},
                        {"kind", MeasureKindName(result.measure->kind)},
                        {"column", result.measure->column},
                        {"value", result.value ? host::Json(*result.value) : host::Json()},
                        {"unit", result.unit}});
    }
    return list;
}

void PrintSummary(Simulator& simulator, const RunOptions& options, const RunSummary& summary,
                  std::ostream& out) {
    // The extra variables are what remains after the node velocities, an unsigned subtraction that
    // relies on the node count being part of the total.
    const std::size_t unknowns = simulator.unknownCount();
    const std::size_t nodes = simulator.nodeUnknownCount();
    out << "network            " << simulator.netlist().file << ": "
        << simulator.netlist().elements.size() << " host elements, " << simulator.instanceCount()
        << " component instances\n"
        << "unknowns           " << unknowns << " (" << nodes << " node velocities, "
        << unknowns - nodes << " extra variables)\n"
        << "method             " << MethodTitle(options.method) << ", fixed step "
        << ShortestText(options.step) << " s, " << summary.factorisations << " sparse LU "
        << (summary.factorisations == 1 ? "factorisation" : "factorisations") << "\n"
        << "steps              " << summary.steps << ", to t = " << ShortestText(summary.endTime)
        << " s\n"
        << "Newton iterations  " << summary.newtonIterations;
    // A run without steps gets no average, which would divide by zero. With 250 iterations in 100
    // steps this prints "(2.50 per step)". Fixed notation and precision stay set on a stream, so
    // both go back to the defaults before anything else is written.
    if (summary.steps > 0) {
        out << " (" << std::fixed << std::setprecision(2)
            << static_cast<double>(summary.newtonIterations) / static_cast<double>(summary.steps)
            << " per step)" << std::defaultfloat << std::setprecision(6);
    }
    // The leading line break ends the Newton line, whether or not the average was added to it.
    out << "\nfinal values\n";
    // The values are collected first and printed afterwards, so no value line is written until
    // every block has been read.
    std::vector<double> listed;
    ReadFinalValues(simulator, kMaxListedValues,
                    [&listed](std::size_t, double value) { listed.push_back(value); });
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // Position i counts the selected columns; selectedColumn turns it into the index among all
        // columns that column() and unit() take.
        const std::size_t column = simulator.selectedColumn(i);
        const std::string unit = simulator.unit(column);
        // Nine significant digits for the value alone, then back to the stream's usual six.
        out << "  " << std::left << std::setw(17) << simulator.column(column) << std::right
            << std::setprecision(9) << listed[i] << std::setprecision(6)
            << (unit.empty() ? "" : " ") << unit << '\n';
    }
    // With 30 selected columns, 24 are listed and this line says "... and 6 more".
    if (simulator.selectedCount() > kMaxListedValues) {
        out << "  ... and " << simulator.selectedCount() - kMaxListedValues << " more\n";
    }
    PrintMessages(simulator.messages(), simulator.droppedMessages(), out);
    if (simulator.locksCounted()) {
        out << "locks              " << LocksText(simulator) << "\n";
    } else {
        out << "locks              " << LocksText(simulator) << ": " << simulator.instanceCount()
            << " instances take fixed blocks (a process holds at most 65536 movable)\n";
    }
}

host::Json SummaryJson(Simulator& simulator, const RunOptions& options, const RunSummary& summary) {
    const std::size_t unknowns = simulator.unknownCount();
    const std::size_t nodes = simulator.nodeUnknownCount();
    host::Json finalValues = host::Json::array();
    // The limit is the selected count itself, so the callback sees every value and the entries
    // keep the order of the selection.
    ReadFinalValues(simulator, simulator.selectedCount(), [&](std::size_t i, double value) {
        const std::size_t column = simulator.selectedColumn(i);
        finalValues.push_back({{"column", simulator.column(column)},
                               {"value", value},
                               {"unit", simulator.unit(column)}});
    });
    // Made an array explicitly, so that a run without messages gives [] and not null.
    host::Json messages = host::Json::array();
    for (const ComponentMessage& message : simulator.messages()) {
        messages.push_back({{"instance", message.instance},
                            {"severity", message.severity},
                            {"text", message.text},
                            {"count", message.count}});
    }
    // A braced list whose items are all pairs starting with a string becomes a JSON object, which
    // is how the nested groups below are formed. An item added here must keep that shape, or its
    // group turns into an array.
    return {
        {"network",
         {{"hostElements", simulator.netlist().elements.size()},
          {"componentInstances", simulator.instanceCount()}}},
        {"unknowns",
         {{"total", unknowns}, {"nodeVelocities", nodes}, {"extraVariables", unknowns - nodes}}},
        {"method",
         {{"name", MethodKeyword(options.method)},
          {"title", MethodTitle(options.method)},
          {"step", options.step},
          {"factorisations", summary.factorisations}}},
        {"steps", summary.steps},
        {"endTime", summary.endTime},
        {"newtonIterations", summary.newtonIterations},
        {"finalValues", finalValues},
        {"messages", messages},
        {"droppedMessages", simulator.droppedMessages()},
        {"locks", LocksText(simulator)}};
}

}  // namespace rovesk::simulate
