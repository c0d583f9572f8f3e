/*
 * Maps one flat range of column numbers onto the quantities of a transient run, and runs it.
 * Columns lie as node velocities, node displacements, element forces and then component outputs,
 * and outputFirst_ marks where each instance's outputs begin. Decode turns a column into a
 * quantity and its indices; names, units and single values all start from its result. Select
 * narrows what Values gives, and Run hands those values to the recorder at the points it keeps.
 */
#include "host/simulate/simulator.h"

#include <algorithm>
#include <cmath>

#include "host/simulate/text.h"

namespace rovesk::simulate {

// A search from npos finds nothing, so one test after both searches covers a missing opening
// bracket too. In "Force [N]" the brackets are at 6 and 8, which leaves the one character at 7.
std::string UnitOf(const std::string& description) {
    const std::size_t open = description.find('[');
    const std::size_t close = description.find(']', open);
    if (open == std::string::npos || close == std::string::npos) {
        return "";
    }
    return description.substr(open + 1, close - open - 1);
}

// Members are built in the order the class declares them, not the order written here. Each of
// components_, network_ and transient_ takes the one before it, so their declarations must keep
// this order.
Simulator::Simulator(const Netlist& netlist, const std::string& library)
    : netlist_(netlist),
      components_(netlist, library),
      network_(netlist, components_),
      transient_(network_) {
    // Name 0 is the frame, which has no columns, hence the - 1. With 3 names and 2 elements the
    // outputs start at 2 * 2 + 2 = 6.
    std::size_t first = 2 * (netlist.nodeNames.size() - 1) + netlist.elements.size();
    outputFirst_.reserve(components_.size() + 1);
    for (std::size_t c = 0; c < components_.size(); ++c) {
        outputFirst_.push_back(first);
        first += components_.outputs(c).size();
    }
    // The closing entry is the column count, and lets outputFirst_[c + 1] end the last instance's
    // range as well.
    outputFirst_.push_back(first);
}

Simulator::~Simulator() = default;

// The column must be below columnCount(); nothing here checks it. With 3 names and 2 elements,
// columns 0 and 1 are velocities, 2 and 3 displacements, 4 and 5 forces, and outputs follow from
// 6.
Simulator::Column Simulator::Decode(std::size_t column) const noexcept {
    const std::size_t nodes = netlist_.nodeNames.size() - 1;
    if (column < nodes) {
        return {Quantity::kVelocity, column, 0};
    }
    if (column < 2 * nodes) {
        return {Quantity::kDisplacement, column - nodes, 0};
    }
    if (column < 2 * nodes + netlist_.elements.size()) {
        return {Quantity::kElementForce, column - 2 * nodes, 0};
    }
    // The last instance whose outputs start at or before the column: an
    // instance without outputs starts where the next one does.
    const auto after = std::upper_bound(outputFirst_.begin(), outputFirst_.end() - 1, column);
    const auto instance = static_cast<std::size_t>(after - outputFirst_.begin()) - 1;
    return {Quantity::kOutput, instance, column - outputFirst_[instance]};
}

std::string Simulator::column(std::size_t column) const {
    const Column c = Decode(column);
    switch (c.quantity) {
        case Quantity::kVelocity:
            // Index i belongs to name i + 1, because the frame holds name 0 but no unknown.
            return "v(" + netlist_.nodeNames[c.index + 1] + ")";
        case Quantity::kDisplacement:
            return "x(" + netlist_.nodeNames[c.index + 1] + ")";
        case Quantity::kElementForce:
            return netlist_.elements[c.index].name + ".F";
        case Quantity::kOutput:
            break;
    }
    return components_.name(c.index) + "." + components_.outputs(c.index)[c.output];
}

std::string Simulator::unit(std::size_t column) const {
    const Column c = Decode(column);
    switch (c.quantity) {
        case Quantity::kVelocity:
            return "m/s";
        case Quantity::kDisplacement:
            return "m";
        case Quantity::kElementForce:
            return "N";
        case Quantity::kOutput:
            break;
    }
    return UnitOf(components_.outputDescriptions(c.index)[c.output]);
}

std::vector<std::string> Simulator::Every(std::string (Simulator::*text)(std::size_t) const) const {
    std::vector<std::string> texts;
    texts.reserve(columnCount());
    for (std::size_t i = 0; i < columnCount(); ++i) {
        texts.push_back((this->*text)(i));
    }
    return texts;
}

std::vector<std::string> Simulator::columns() const {
    return Every(&Simulator::column);
}

std::vector<std::string> Simulator::units() const {
    return Every(&Simulator::unit);
}

// Decodes each choice once, so that reading values at every recorded point needs no search. Order
// and duplicates are kept, and an empty list selects nothing rather than everything, since all_ is
// cleared in any case.
void Simulator::Select(std::vector<std::size_t> columns) {
    all_ = false;
    selected_ = std::move(columns);
    chosen_.clear();
    chosen_.reserve(selected_.size());
    for (const std::size_t column : selected_) {
        chosen_.push_back(Decode(column));
    }
}

std::size_t Simulator::selectedCount() const noexcept {
    return all_ ? columnCount() : selected_.size();
}

std::size_t Simulator::selectedColumn(std::size_t i) const noexcept {
    return all_ ? i : selected_[i];
}

std::vector<double> Simulator::Values() {
    std::vector<double> values;
    Values(values);
    return values;
}

double Simulator::Value(const Column& column) {
    switch (column.quantity) {
        case Quantity::kVelocity:
            return transient_.solution()[column.index];
        case Quantity::kDisplacement:
            return transient_.displacement()[column.index];
        case Quantity::kElementForce:
            return transient_.elementForce()[column.index];
        case Quantity::kOutput:
            break;
    }
    // The checker refuses an output that is not finite; its finding gains
    // the step and the time.
    try {
        return components_.Output(column.index, column.output);
    } catch (const SimulationError& error) {
        throw SimulationError(std::string(error.what()) + " " + transient_.When());
    }
}

void Simulator::Values(std::vector<double>& values) {
    values.resize(selectedCount());
    Values(0, values);
}

// first + values.size() must not exceed selectedCount(). With a selection, first counts within the
// chosen columns, otherwise within all columns.
void Simulator::Values(std::size_t first, std::span<double> values) {
    if (!all_) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = Value(chosen_[first + i]);
        }
        return;
    }
    // Every column in order: the host's quantities, copied as they lie,
    // then the outputs instance by instance.
    const std::size_t end = first + values.size();
    // Copies the overlap of the wanted range with a block that starts at `column`. For 2 nodes, 2
    // elements, first 3 and 4 values, the velocities give nothing, the displacements fill
    // values[0], the forces values[1] and values[2], and column 6, an output, is left for the loop
    // below.
    const auto copy = [&](std::span<const double> from, std::size_t column) {
        const std::size_t low = std::max(first, column);
        const std::size_t high = std::min(end, column + from.size());
        if (low < high) {
            std::copy(from.begin() + static_cast<std::ptrdiff_t>(low - column),
                      from.begin() + static_cast<std::ptrdiff_t>(high - column),
                      values.begin() + static_cast<std::ptrdiff_t>(low - first));
        }
    };
    const std::size_t nodes = netlist_.nodeNames.size() - 1;
    // first(nodes) keeps whatever follows the velocities in the solution out of the displacement
    // columns.
    copy(transient_.solution().first(nodes), 0);
    copy(transient_.displacement(), nodes);
    copy(transient_.elementForce(), 2 * nodes);
    std::size_t i = std::max(first, outputFirst_.front()) - first;
    // Leaves before Decode when the range ends ahead of the outputs or there are none, as there
    // may be no instance to decode to.
    if (i >= values.size()) {
        return;
    }
    Column output = Decode(first + i);
    for (; i < values.size(); ++i, ++output.output) {
        // A loop and not a single test, because several instances in a row may have no outputs. It
        // ends because i is still within the range, so an output must follow.
        while (output.output == outputFirst_[output.index + 1] - outputFirst_[output.index]) {
            ++output.index;
            output.output = 0;
        }
        // Reached once per instance, at its first output; a range that starts in the middle of an
        // instance skips the call for that one.
        if (output.output == 0) {
            components_.PrefetchAhead(output.index);
        }
        values[i] = Value(output);
    }
}

RunSummary Simulator::Run(const RunOptions& options, const Recorder& record,
                          const Progress& progress) {
    // Zero counts as 1, which also keeps the remainder below from dividing by zero.
    const std::size_t every = options.every == 0 ? 1 : options.every;
    Transient::Observer observe;
    if (record || progress) {
        // Captures by reference, so the observer is valid only until this call returns. It stays
        // empty when there is neither a recorder nor a progress callback.
        observe = [&](const TimePoint& point) {
            if (progress) {
                progress(point);
            }
            // With every 10, grid points 0, 10 and 20 are recorded, and a point off the grid only
            // if it is the last.
            const bool recorded =
                point.last || every == 1 || (point.onGrid && point.gridIndex % every == 0);
            if (record && recorded) {
                // values_ is reused from point to point, so a recorder that wants to keep the
                // values must copy them before it returns.
                Values(values_);
                record(point.time, values_);
            }
        };
    }
    return transient_.Run(options.step, options.stop, options.method, observe, options.maxSteps);
}

}  // namespace rovesk::simulate
