// Transient simulation of a translational network through its component
// libraries, as the simulator host does it: the front that puts the rooms
// together. The netlist is read by netlist.h, the instances are called by
// components.h, the equations assembled by network.h, solved by
// linear_solver.h and stepped by transient.h; output.h writes what comes out.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/simulate/components.h"
#include "host/simulate/method.h"
#include "host/simulate/netlist.h"
#include "host/simulate/network.h"
#include "host/simulate/transient.h"

namespace rovesk::simulate {

struct RunOptions {
    double step = 0.0;  // s
    double stop = 0.0;  // s
    Method method = Method::kBackwardEuler;
    // Record t = 0, every `every`-th grid point and the stop; the points at
    // sources' breaks between grid points only when every is 1.
    std::size_t every = 1;
    std::size_t maxSteps = kDefaultMaxSteps;  // the run's bound (transient.h)
};

class Simulator {
  public:
    // Loads the component libraries (`library` stands for $LIBRARY), creates
    // and declares every instance, numbers the unknowns and reads the
    // instances' Jacobian entries. A fault of the netlist, such as an unknown
    // pin or a library that does not load, throws NetlistError at its place;
    // a misbehaving component throws SimulationError.
    //
    // The netlist must outlive the simulator. The simulator answers its
    // components' callbacks while it lives; only one may live at a time.
    Simulator(const Netlist& netlist, const std::string& library);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const Netlist& netlist() const noexcept { return netlist_; }
    std::size_t unknownCount() const noexcept { return network_.unknownCount(); }
    std::size_t nodeUnknownCount() const noexcept { return network_.nodeUnknownCount(); }
    std::size_t instanceCount() const noexcept { return components_.size(); }
    // Whether the instances' blocks are movable, so that every call's lock
    // counts are checked; false for a network too large for movable handles.
    bool locksCounted() const noexcept { return components_.locksCounted(); }

    // Every quantity that can be recorded, in order: "v(NODE)" [m/s] and
    // "x(NODE)" [m] for every node but the frame, "NAME.F" [N] for every host
    // element (Transient::elementForce), "INSTANCE.OUTPUT" for every output
    // of every component instance, its unit the one in brackets in the
    // output's description ("" without). Names and units are made when
    // asked for, not kept: a large network has millions of them.
    std::size_t columnCount() const noexcept { return outputFirst_.back(); }
    std::string column(std::size_t column) const;
    std::string unit(std::size_t column) const;
    std::vector<std::string> columns() const;
    std::vector<std::string> units() const;

    // Chooses the columns, by index below columnCount(), that Values() gives
    // and Run() records; all of them until chosen.
    void Select(std::vector<std::size_t> columns);
    std::size_t selectedCount() const noexcept;
    // The column of the ith value that Values() gives.
    std::size_t selectedColumn(std::size_t i) const noexcept;

    // The selected quantities at the present state; component outputs are
    // read through call kind 6, and one that is not finite throws
    // SimulationError naming the instance, the output, the step and the time.
    std::vector<double> Values();
    void Values(std::vector<double>& values);
    // Values first to first + values.size() - 1 of those.
    void Values(std::size_t first, std::span<double> values);
    // The present value of any one column, chosen or not.
    double ValueOf(std::size_t column) { return Value(Decode(column)); }

    // Called with the time and Values() at every recorded point.
    using Recorder = std::function<void(double time, std::span<const double> values)>;
    // Called after every step.
    using Progress = std::function<void(const TimePoint& point)>;

    // Runs the transient from the netlist's initial state to the stop, in at
    // most options.maxSteps steps (transient.h).
    RunSummary Run(const RunOptions& options, const Recorder& record = {},
                   const Progress& progress = {});
    RunSummary Run(double step, double stop, const Recorder& record = {}) {
        return Run(RunOptions{step, stop}, record);
    }

    // The component messages kept so far (components.h), and how many
    // others were dropped.
    std::vector<ComponentMessage> messages() const { return components_.messages(); }
    std::size_t droppedMessages() const noexcept { return components_.droppedMessages(); }

  private:
    enum class Quantity { kVelocity, kDisplacement, kElementForce, kOutput };
    struct Column {
        Quantity quantity;
        std::size_t index;   // node unknown, element or instance
        std::size_t output;  // of an instance
    };

    Column Decode(std::size_t column) const noexcept;
    // column() or unit() of every column.
    std::vector<std::string> Every(std::string (Simulator::*text)(std::size_t) const) const;
    double Value(const Column& column);

    const Netlist& netlist_;
    Components components_;
    Network network_;
    Transient transient_;
    // The first column of every instance's outputs, and after the last the
    // number of columns.
    std::vector<std::size_t> outputFirst_;
    std::vector<std::size_t> selected_;  // by value
    std::vector<Column> chosen_;         // the same, decoded
    bool all_ = true;                    // every column, in order; nothing in selected_
    std::vector<double> values_;
};

// The unit in the first brackets of a description, "N" for "Force [N]
// flowing into ground"; "" without.
std::string UnitOf(const std::string& description);

}  // namespace rovesk::simulate
