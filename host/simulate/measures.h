// Measures: numbers taken from a run, one per measure line
//
//   measure NAME KIND COLUMN [ARGUMENT] [from T1] [to T2]
//
// KIND is max, min, pp (peak to peak), rms, final, at (ARGUMENT: a time, the
// value there) or cross (ARGUMENT: a level, the time the column first
// reaches it). A measure reads its column as the run's curve, straight
// between its time points, within the window from T1 (default 0) to T2
// (default the stop): max, min, pp and rms over the window (rms by the
// integral of the square, exact for the straight pieces), cross within it.
// `at` and `final` take no window.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulate/position.h"

namespace rovesk::simulate {

class LineReader;

enum class MeasureKind { kMax, kMin, kPeakToPeak, kRms, kFinal, kAt, kCross };

// "max", "min", "pp", "rms", "final", "at", "cross".
std::string_view MeasureKindName(MeasureKind kind);
std::optional<MeasureKind> MeasureKindNamed(std::string_view name);
// What the argument of `at` and `cross` is, as a message says it; "" for a
// kind without one.
std::string_view MeasureArgument(MeasureKind kind);
// Whether the kind reads a window.
bool MeasureTakesWindow(MeasureKind kind);

struct Measure {
    std::string name;
    MeasureKind kind = MeasureKind::kMax;
    std::string column;
    double argument = 0.0;  // at: the time [s]; cross: the level
    double from = 0.0;      // s
    double to = std::numeric_limits<double>::infinity();
    std::string file;  // where the line stands: the netlist, or "--measure '...'"
    Position at;
    Position columnAt;
};

// Reads the rest of a measure line, whose keyword stood at `at`; a name
// that one of the `earlier` measures takes is a fault.
Measure ReadMeasure(LineReader& line, Position at, std::span<const Measure> earlier);

// The measures of one run, fed every time point of it.
class MeasureRun {
  public:
    MeasureRun(std::span<const Measure> measures, std::vector<std::size_t> columns)
        : measures_(measures), columns_(std::move(columns)), states_(measures.size()) {}

    // The measures' columns (as given to the constructor), and the time
    // and the value of each at the next point, in time order.
    std::span<const std::size_t> columns() const noexcept { return columns_; }
    void Observe(double time, std::span<const double> values);
    // The same, each value read from the source (a Simulator) by its column
    // with ValueOf.
    template <typename Source>
    void ObserveFrom(double time, Source& source) {
        values_.resize(columns_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            values_[i] = source.ValueOf(columns_[i]);
        }
        Observe(time, values_);
    }

    // Each measure's value; nothing where its window holds no part of the
    // run, where `at` lies past the end or where `cross` never reaches its
    // level.
    std::vector<std::optional<double>> Results() const;

  private:
    struct State {
        bool started = false;
        double time = 0.0, value = 0.0;  // the point before
        std::optional<double> low, high, result;
        // rms: the integral of (v / scale)^2, over how long, and the
        // largest magnitude so far.
        double squares = 0.0, duration = 0.0, scale = 0.0;
    };
    void Segment(const Measure& measure, State& state, double t0, double v0, double t1, double v1);

    std::span<const Measure> measures_;
    std::vector<std::size_t> columns_;
    std::vector<State> states_;
    std::vector<double> values_;  // of the point being observed
};

}  // namespace rovesk::simulate
