// A source's breaks as the points of a pwl grow: reading the netlist of a
// pwl of N points, and then stepping the time grid through every point and
// reading the source over each step, per point, against the same at the
// smallest N. Linear work keeps the ratio near 1; a walk through the points
// for each break would make it N / N0.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>
#include <string>

#include "bench/report.h"
#include "host/simulate/netlist.h"
#include "host/simulate/transient.h"

namespace rovesk::bench {
namespace {

constexpr std::size_t kPointCounts[] = {100'000, 200'000, 400'000};

// A force source of `points` points 10 us apart, and a ground to hold it.
std::string PwlNetlist(std::size_t points) {
    std::string text = "force P 1 0 pwl";
    for (std::size_t i = 0; i < points; ++i) {
        text += ' ';
        text += std::to_string(i);
        text += "e-5 ";
        text += std::to_string(i % 7);
    }
    return text + "\ncomponent G $LIBRARY GND=1 Nul=0\n";
}

// Reads the netlist and, with `step`, walks the grid to the last point.
void ReadPwl(benchmark::State& state, std::size_t points, bool step) {
    const std::string text = PwlNetlist(points);
    const double stop = static_cast<double>(points) * 1e-5;
    for (auto _ : state) {
        const simulate::Netlist netlist = simulate::ParseNetlist(text, "pwl.net");
        if (step) {
            const simulate::Waveform& source = netlist.elements[0].waveform;
            simulate::TimeGrid grid(netlist.elements, 1e-3, stop);
            double sum = 0.0;
            while (const std::optional<simulate::TimeGrid::Step> next = grid.Next()) {
                sum += source.OverStep(next->start, next->end);
            }
            benchmark::DoNotOptimize(sum);
        }
        benchmark::DoNotOptimize(netlist.elements.data());
    }
    state.counters[kUnitsCounter] = static_cast<double>(points);
}

// "pwl/WHAT/POINTS", the benchmark's name.
std::string Name(const std::string& what, std::size_t points) {
    std::string name = "pwl/";
    name += what;
    name += '/';
    name += std::to_string(points);
    return name;
}

void RegisterPwl() {
    const std::string table = "A pwl of N points, per point, against N = 100000";
    for (const bool step : {false, true}) {
        const std::string what = step ? "read and stepped" : "read";
        const std::string first = Name(what, kPointCounts[0]);
        for (const std::size_t points : kPointCounts) {
            const std::string name = Name(what, points);
            benchmark::RegisterBenchmark(name.c_str(), [points, step](benchmark::State& state) {
                ReadPwl(state, points, step);
            })->Unit(benchmark::kMillisecond);
            if (name != first) {
                Compare(table, what + ": N = " + std::to_string(points) + " / 100000", name, first,
                        1.5);
            }
        }
        Rate(what + " at N = 400000", Name(what, 400'000), "points");
    }
}

}  // namespace
}  // namespace rovesk::bench

int main(int argc, char** argv) {
    rovesk::bench::RegisterPwl();
    return rovesk::bench::Main(argc, argv);
}
