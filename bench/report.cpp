/*
 * Keeps the declared comparisons, rates and facts in static lists, runs the benchmarks under a
 * reporter that stores each one's time per unit, and prints the lists against those times. The
 * lists and the results are joined only by benchmark name, looked up at print time, so a
 * declaration may come before or after its benchmark is registered but must precede the printing
 * in Main. A comparison or rate whose benchmark has no result is left out without a message, while
 * facts carry their own values and need no result.
 */
#include "bench/report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rovesk::bench {
namespace {

// One row of a table; subject and baseline are keys into RatioReporter's maps and must match the
// registered names exactly.
struct Comparison {
    std::string table;
    std::string label;
    std::string subject;
    std::string baseline;
    std::optional<double> goal;
};

struct RateRow {
    std::string label;
    std::string subject;
    std::string unit;
};

// Built on the first call, so a declaration works even from another file's static initialisation.
// The other two lists are made the same way.
std::vector<RateRow>& Rates() {
    static std::vector<RateRow> rates;
    return rates;
}

struct FactValue {
    double value;
    std::string unit;
};

std::vector<Comparison>& Comparisons() {
    static std::vector<Comparison> comparisons;
    return comparisons;
}

// In order of first recording.
std::vector<std::pair<std::string, FactValue>>& Facts() {
    // A vector of pairs rather than a map, which would sort the labels and lose the order.
    static std::vector<std::pair<std::string, FactValue>> facts;
    return facts;
}

// CPU nanoseconds per unit of work of one run.
double NanosecondsPerUnit(const benchmark::BenchmarkReporter::Run& run) {
    // Only the counter's presence counts; its value is not read.
    const bool realTime = run.counters.find(kRealTimeCounter) != run.counters.end();
    const double time = realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
    // The adjusted times are per iteration in the run's own unit, and the multiplier is that
    // unit's count per second. A run of 2 ms gives 2 * 1e9 / 1e3 = 2,000,000 ns; with a units
    // counter of 100,000 the result is 20 ns per unit.
    const double nanoseconds = time * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    const auto units = run.counters.find(kUnitsCounter);
    return units == run.counters.end() ? nanoseconds : nanoseconds / units->second.value;
}

// The text padded with spaces to width characters (UTF-8 aware).
std::string Padded(const std::string& text, std::size_t width) {
    const auto characters =
        static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
            // Bytes of the form 10xxxxxx continue a character and are not counted. printf's own
            // width counts bytes: a label of three digits between two three-byte quotation marks
            // has 9 bytes but 5 characters, so width 52 needs 47 spaces.
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

// Sorts its own copy, so the caller's samples stay in run order, which RatioSpread relies on. The
// values must not be empty; Result passes only vectors that have had a push. For 3, 1, 2, 10 the
// result is (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The console reporter, keeping each benchmark's repetitions and its median.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // plain text: the output is kept in logs

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            // The name as registered, without the options that the library
            // appends (manual_time, iterations:N, ...).
            std::string name = run.run_name.function_name;
            // Rebuilds the key that Compare and Rate use: a benchmark f registered with argument 8
            // is stored as f/8.
            if (!run.run_name.args.empty()) {
                name += "/" + run.run_name.args;
            }
            // Single repetitions are appended in arrival order. Of the aggregates only the median
            // is kept; the others are still shown on the console.
            if (run.run_type == Run::RT_Iteration) {
                samples_[name].push_back(NanosecondsPerUnit(run));
            } else if (run.aggregate_name == "median") {
                medians_[name] = NanosecondsPerUnit(run);
            }
        }
        // With repetitions, the console shows their aggregates only; the
        // repetitions themselves are kept for the spread.
        if (runs.empty() || runs.front().run_type == Run::RT_Aggregate ||
            runs.front().repetitions <= 1) {
            ConsoleReporter::ReportRuns(runs);
        }
    }

    // Each repetition's time per unit, in the order they ran.
    const std::vector<double>* Samples(const std::string& name) const {
        const auto samples = samples_.find(name);
        return samples == samples_.end() ? nullptr : &samples->second;
    }

    // Median nanoseconds per unit of the benchmark, if it ran.
    std::optional<double> Result(const std::string& name) const {
        // The library's median exists only when it computed aggregates; otherwise the median of
        // the stored samples is used, which for one repetition is that sample.
        if (const auto median = medians_.find(name); median != medians_.end()) {
            return median->second;
        }
        if (const auto samples = samples_.find(name); samples != samples_.end()) {
            return Median(samples->second);
        }
        return std::nullopt;
    }

  private:
    std::map<std::string, std::vector<double>> samples_;
    std::map<std::string, double> medians_;
};

// The smallest and largest ratio of the subject's and the baseline's
// repetitions, paired in the order they ran (interleaved with each other);
// nothing without repetitions.
std::optional<std::pair<double, double>> RatioSpread(const RatioReporter& reporter,
                                                     const Comparison& comparison) {
    const std::vector<double>* subject = reporter.Samples(comparison.subject);
    const std::vector<double>* baseline = reporter.Samples(comparison.baseline);
    if (subject == nullptr || baseline == nullptr) {
        return std::nullopt;
    }
    const std::size_t pairs = std::min(subject->size(), baseline->size());
    // A single pair would give a spread of zero width, so at least two are required. Repetitions
    // beyond the shorter list are ignored.
    if (pairs < 2) {
        return std::nullopt;
    }
    std::vector<double> ratios(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        ratios[i] = (*subject)[i] / (*baseline)[i];
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    return std::pair{*low, *high};
}

void PrintComparisons(const RatioReporter& reporter) {
    std::string table;
    for (const Comparison& comparison : Comparisons()) {
        const auto subject = reporter.Result(comparison.subject);
        const auto baseline = reporter.Result(comparison.baseline);
        if (!subject || !baseline) {
            continue;  // filtered out or failed
        }
        // The heading waits for the first row that has results, so a table without any prints
        // nothing. Only the previous name is remembered: rows of one table must be declared
        // together, or its heading is printed again.
        if (comparison.table != table) {
            table = comparison.table;
            std::printf(
                "\n%s (median time per unit, CPU time unless marked real; ratio = subject / "
                "baseline, of the medians; spread: the lowest and highest ratio of the "
                "repetitions, paired in turn; * where the spread crosses the goal)\n\n",
                table.c_str());
            std::printf("| %-52s | %12s | %12s | %6s | %-13s | %7s | %-7s |\n", "comparison",
                        "subject ns", "baseline ns", "ratio", "spread", "goal", "");
            // Each rule is its column's width plus the two spaces around it, such as 52 + 2 = 54;
            // change both together.
            std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(54, '-').c_str(),
                        std::string(14, '-').c_str(), std::string(14, '-').c_str(),
                        std::string(8, '-').c_str(), std::string(15, '-').c_str(),
                        std::string(9, '-').c_str(), std::string(9, '-').c_str());
        }
        const double ratio = *subject / *baseline;
        const auto spread = RatioSpread(reporter, comparison);
        char spreadText[32] = "-";
        if (spread) {
            std::snprintf(spreadText, sizeof spreadText, "%.3f-%.3f", spread->first,
                          spread->second);
        }
        char goal[16] = "-";
        std::string verdict;
        if (comparison.goal) {
            std::snprintf(goal, sizeof goal, "<= %.2f", *comparison.goal);
            verdict = ratio <= *comparison.goal ? "met" : "MISSED";
            // With a goal of 1.20 and a spread of 1.100-1.300, a ratio of 1.15 reads "met*" and
            // one of 1.25 "MISSED*". A highest ratio equal to the goal adds no star, since
            // equality meets the goal.
            if (spread && spread->first <= *comparison.goal && *comparison.goal < spread->second) {
                verdict += "*";
            }
        }
        std::printf("| %s | %12.2f | %12.2f | %6.3f | %-13s | %7s | %-7s |\n",
                    Padded(comparison.label, 52).c_str(), *subject, *baseline, ratio, spreadText,
                    goal, verdict.c_str());
    }
}

// Turns nanoseconds per unit into units per second: 20 ns gives 1e9 / 20 = 50,000,000.
void PrintRates(const RatioReporter& reporter) {
    bool first = true;
    for (const RateRow& rate : Rates()) {
        const auto nanoseconds = reporter.Result(rate.subject);
        if (!nanoseconds) {
            continue;
        }
        if (first) {
            std::printf("\nRates (from the median time per unit)\n\n");
            first = false;
        }
        std::printf("  %s %14.1f %s\n", Padded(rate.label, 60).c_str(), 1e9 / *nanoseconds,
                    rate.unit.c_str());
    }
}

void PrintFacts() {
    if (Facts().empty()) {
        return;
    }
    std::printf("\nMeasured on the side\n\n");
    for (const auto& [label, fact] : Facts()) {
        std::printf("  %s %14.2f %s\n", Padded(label, 60).c_str(), fact.value, fact.unit.c_str());
    }
}

}  // namespace

void Compare(const std::string& table, const std::string& label, const std::string& subject,
             const std::string& baseline, std::optional<double> goal) {
    Comparisons().push_back({table, label, subject, baseline, goal});
}

void Rate(const std::string& label, const std::string& subject, const std::string& unit) {
    Rates().push_back({label, subject, unit});
}

void Fact(const std::string& label, double value, const std::string& unit) {
    auto& facts = Facts();
    // A label recorded again keeps its first position and takes the new value and unit. This
    // matters because the library may call a benchmark function several times while it settles the
    // iteration count.
    const auto found = std::find_if(facts.begin(), facts.end(),
                                    [&label](const auto& fact) { return fact.first == label; });
    if (found != facts.end()) {
        found->second = {value, unit};
    } else {
        facts.emplace_back(label, FactValue{value, unit});
    }
}

int Main(int argc, char** argv) {
    // Removes the flags it recognises from argv, so whatever remains is an error and ends the
    // program before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    // The reporter holds its own copies of names and times, so the tables can be printed after
    // Shutdown.
    PrintComparisons(reporter);
    PrintRates(reporter);
    PrintFacts();
    // A missed goal shows only in the table; the exit code stays 0.
    return 0;
}

}  // namespace rovesk::bench
