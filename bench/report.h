// Ratios against baselines measured in the same run.
//
// The machines these benchmarks run on are shared and noisy, so no absolute
// time is a goal. Each benchmark executable declares comparisons between two
// of its benchmarks (a subject and a baseline that does the irreducible part
// of the same work) and facts it measured on the side (memory, shares); after
// the run, Main prints every comparison as the ratio of the two medians of CPU
// time with its goal and the spread of the repetitions' ratios, and every
// fact.
//
// Everything here runs on the benchmark's main thread, before or during the
// run; nothing is thread-safe.
#pragma once

#include <optional>
#include <string>

namespace rovesk::bench {

// Counter that divides a benchmark's time per iteration: a benchmark that
// does n units of work per iteration sets state.counters[kUnitsCounter] = n,
// and its time is then compared per unit.
inline constexpr const char* kUnitsCounter = "units";

// Counter that makes a benchmark's time its real (wall-clock) time, as for
// benchmarks that time their iterations themselves; set it to 1.
inline constexpr const char* kRealTimeCounter = "real_time";

// Declares that benchmark `subject` is to be compared with `baseline` (full
// benchmark names, as registered). goal: the largest ratio subject / baseline
// that meets the goal; none for a ratio that is only reported.
void Compare(const std::string& table, const std::string& label, const std::string& subject,
             const std::string& baseline, std::optional<double> goal);

// Declares that the rate of benchmark `subject` (units per second, from its
// median time per unit) is to be printed.
void Rate(const std::string& label, const std::string& subject, const std::string& unit);

// Records a measured fact to print after the run (the last value for a label
// wins).
void Fact(const std::string& label, double value, const std::string& unit);

// Parses the benchmark flags, runs the selected benchmarks with the console
// reporter (and the JSON file reporter when --benchmark_out is given), then
// prints the ratio tables and the facts. Returns the process's exit code.
int Main(int argc, char** argv);

}  // namespace rovesk::bench
