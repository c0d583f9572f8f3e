// Sweeps: one run per value of a parameter, and per combination of values
// for several (the product, the first sweep varying slowest).
//
//   NAME=V1,V2,...                the values as written (numbers as in a
//                                 netlist, a point for the decimals: the
//                                 comma separates them)
//   NAME=START:STOP:COUNT[:log]   COUNT values from START to STOP, both
//                                 included, evenly spaced, or evenly on a
//                                 logarithmic scale (START and STOP above 0)
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulate/warnings.h"

namespace rovesk::simulate {

// The most runs a sweep makes; a larger study is spread over several
// commands (docs/netlist.md).
inline constexpr std::size_t kMostRuns = 10'000'000;

struct SweepAxis {
    std::string name;
    std::vector<double> values;
    std::string text;  // as given: "f=1:10:10"
};

// The axis of `text`, or why it is none; the slips of its numbers go to
// `warnings`.
struct SweepReading {
    std::optional<SweepAxis> axis;
    std::string fault;
};
SweepReading ReadSweep(std::string_view text, std::vector<Warning>& warnings);

// The count of runs of the product of `axes`; nothing beyond kMostRuns.
std::optional<std::size_t> RunCount(std::span<const SweepAxis> axes);

// The value of every axis in run `run` (from 0) of the product.
std::vector<double> RunValues(std::span<const SweepAxis> axes, std::size_t run);

// The text a value is written with in the commands of the runs, in file
// names and in the table: the shortest that reads back exactly.
std::string ValueText(double value);

// The file name of a run: `pattern` with every {NAME} of an axis replaced
// by its value's text. PatternFault says why a pattern would give two runs
// one name ("" when it would not): it must hold every axis's {NAME}.
std::string RunFileName(std::string_view pattern, std::span<const SweepAxis> axes,
                        std::span<const double> values);
std::string PatternFault(std::string_view pattern, std::span<const SweepAxis> axes);

}  // namespace rovesk::simulate
