// The support library against the standard library: the number parser
// against strtod and std::from_chars on the same numbers, and each curve and
// check against its bare standard-library core on the same inputs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/report.h"
#include "support/characteristics.h"
#include "support/checks.h"
#include "support/parse.h"

namespace rovesk::bench {
namespace {

// ---------------------------------------------------------------------------
// Parser

// A number as a component's user types it, and the same number in the
// notation that strtod and std::from_chars read.
struct ParseCase {
    const char* text;
    const char* standardText;
};

const ParseCase kParseCorpus[] = {
    {"123", "123"},
    {"1.5k", "1.5e3"},
    {"-3,2e-4", "-3.2e-4"},
    {"20m", "20e-3"},
    {"4.7u", "4.7e-6"},
    {"0.000125", "0.000125"},
    {"3.14159265358979323846", "3.14159265358979323846"},
    {"2.718281828459045235k", "2.718281828459045235e3"},
    {"6.02214076e23", "6.02214076e23"},
    {"1.602176634e-19", "1.602176634e-19"},
    {"-7e300", "-7e300"},
};

// The corpus must be numbers that all three read alike, or the comparison
// would time different work.
void CheckParseCase(const ParseCase& c) {
    const double expected = std::strtod(c.standardText, nullptr);
    double fromChars = 0.0;
    const char* end = c.standardText + std::strlen(c.standardText);
    const auto [stop, error] = std::from_chars(c.standardText, end, fromChars);
    const bool parsed = ParseNumber(c.text) == 1;
    const double relative = std::abs(parseResult.doubleValue - expected) / std::abs(expected);
    if (!parsed || relative > 1e-14 || stop != end || error != std::errc{} ||
        fromChars != expected) {
        throw std::logic_error(std::string("corpus text not read alike: ") + c.text);
    }
}

void RegisterParser() {
    const std::string table = "Parser: ParseNumber against strtod and std::from_chars, per text";
    for (const ParseCase& c : kParseCorpus) {
        CheckParseCase(c);
        const std::string base = std::string("parse/") + c.text;
        const char* text = c.text;
        const char* standardText = c.standardText;
        const std::size_t standardLength = std::strlen(standardText);
        benchmark::RegisterBenchmark((base + "/ParseNumber").c_str(), [text](
                                                                          benchmark::State& state) {
            for (auto _ : state) {
                const char* t = text;
                benchmark::DoNotOptimize(t);
                benchmark::DoNotOptimize(ParseNumber(t));
                benchmark::DoNotOptimize(parseResult.doubleValue);
            }
        })->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark((base + "/strtod").c_str(), [standardText](
                                                                     benchmark::State& state) {
            for (auto _ : state) {
                const char* t = standardText;
                benchmark::DoNotOptimize(t);
                benchmark::DoNotOptimize(std::strtod(t, nullptr));
            }
        })->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark((base + "/from_chars").c_str(), [standardText, standardLength](
                                                                         benchmark::State& state) {
            for (auto _ : state) {
                const char* t = standardText;
                benchmark::DoNotOptimize(t);
                double value = 0.0;
                benchmark::DoNotOptimize(std::from_chars(t, t + standardLength, value));
                benchmark::DoNotOptimize(value);
            }
        })->Unit(benchmark::kNanosecond);
        const std::string label = std::string("\u2039") + c.text + "\u203a";
        Compare(table, label + " / strtod", base + "/ParseNumber", base + "/strtod", 1.0);
        Compare(table, label + " / from_chars", base + "/ParseNumber", base + "/from_chars",
                std::nullopt);
    }
}

// ---------------------------------------------------------------------------
// Curves and checks

constexpr std::size_t kInputCount = 256;

// Inputs made at run time, so that no call can be folded at compile time.
std::vector<double> Inputs(const std::function<double(double)>& spread) {
    std::vector<double> inputs(kInputCount);
    for (std::size_t i = 0; i < kInputCount; ++i) {
        inputs[i] = spread(static_cast<double>(i) - 127.5);
    }
    benchmark::DoNotOptimize(inputs.data());
    return inputs;
}

// Magnitudes from 0.06 to about 2e6, both signs: every branch of the asinh
// curves, the saturated one included.
const std::vector<double>& WideInputs() {
    static const auto inputs = Inputs([](double i) { return std::sinh(i * 0.12); });
    return inputs;
}

// -51 to 51: sinh from small to saturated, pow of both signs of h.
const std::vector<double>& ModerateInputs() {
    static const auto inputs = Inputs([](double i) { return i * 0.4; });
    return inputs;
}

// 0.15 to 94: positive bases.
const std::vector<double>& PositiveInputs() {
    static const auto inputs = Inputs([](double i) { return (i + 128.0) * 0.37; });
    return inputs;
}

// One side of a comparison: a function of the input, called directly.
double ClampedAsinhOf(double x) {
    return ClampedAsinh(x);
}
double AsinhCurveOf(double x) {
    return AsinhCharacteristic(x, 2.0, 0.5, 1.0, 5.0);
}
double AsinhOf(double x) {
    return std::asinh(x);
}
// The curves' cores see the argument that the curve's formula gives them:
// (x - x0) * scale for the hyperbolic curves, |h| = ||x| - |x0|| for the power.
double AsinhOfArgument(double x) {
    return std::asinh((x - 1.0) * 0.5);
}
double SinhCurveOf(double x) {
    return SinhCharacteristic(x, 2.0, 0.5, 1.0, 5.0);
}
double SinhOfArgument(double x) {
    return std::sinh((x - 1.0) * 0.5);
}
double GuardedPowOf(double x) {
    return GuardedPow(x, 2.5);
}
double PowOf(double x) {
    return std::pow(x, 2.5);
}
double PowerCurveOf(double x) {
    return PowerCharacteristic(x, 1.0, 2.0, 0.5, 2.5, 1.0, 4.0, true);
}
double PowOfArgument(double x) {
    return std::pow(std::abs(std::abs(x) - 1.0), 2.5);
}
double TransitionOf(double x) {
    return ExponentialTransition(x, 1.0, 3.0, 2.0, 1.0, 1.0, 0.0);
}
// The same powers and exponential as the transition's formula makes for these
// parameters (half-width 0.5, centre 0.5), with an exponent the compiler
// cannot see, so that neither power is turned into a product.
double PowsAndExpOf(double x) {
    double exponent = 2.0;
    benchmark::DoNotOptimize(exponent);
    return std::exp(-(std::pow(2.0, exponent) * std::pow(x - 0.5, exponent)));
}
double LimitOf(double x) {
    return LimitToRange(x, -20.0, 20.0);
}
double ClampOf(double x) {
    return std::clamp(x, -20.0, 20.0);
}
double WrapOf(double x) {
    return WrapToPeriod(x, 6.5, true);
}
double RemainderOf(double x) {
    return std::remainder(x, 6.5);
}
double WholeOf(double x) {
    return IsWholeNumber(0.0, x) ? 1.0 : 0.0;
}
double TruncOf(double x) {
    return std::trunc(x) == x ? 1.0 : 0.0;
}

using Loop = void (*)(benchmark::State&, const std::vector<double>&);

// Calls the function, known at compile time, on every input per iteration.
template <double (*Function)(double)>
void OverInputs(benchmark::State& state, const std::vector<double>& inputs) {
    for (auto _ : state) {
        for (const double x : inputs) {
            benchmark::DoNotOptimize(Function(x));
        }
    }
    state.counters[kUnitsCounter] = static_cast<double>(inputs.size());
}

struct CurveCase {
    const char* name;
    const char* core;
    const std::vector<double>& (*inputs)();
    Loop subject;
    Loop baseline;
};

const CurveCase kCurveCases[] = {
    {"ClampedAsinh", "std::asinh", &WideInputs, &OverInputs<ClampedAsinhOf>, &OverInputs<AsinhOf>},
    {"AsinhCharacteristic", "std::asinh", &WideInputs, &OverInputs<AsinhCurveOf>,
     &OverInputs<AsinhOfArgument>},
    {"SinhCharacteristic", "std::sinh", &ModerateInputs, &OverInputs<SinhCurveOf>,
     &OverInputs<SinhOfArgument>},
    {"GuardedPow", "std::pow", &PositiveInputs, &OverInputs<GuardedPowOf>, &OverInputs<PowOf>},
    {"PowerCharacteristic", "std::pow", &ModerateInputs, &OverInputs<PowerCurveOf>,
     &OverInputs<PowOfArgument>},
    {"ExponentialTransition", "2 std::pow + std::exp", &ModerateInputs, &OverInputs<TransitionOf>,
     &OverInputs<PowsAndExpOf>},
    {"LimitToRange", "std::clamp", &ModerateInputs, &OverInputs<LimitOf>, &OverInputs<ClampOf>},
    {"WrapToPeriod, centred", "std::remainder", &ModerateInputs, &OverInputs<WrapOf>,
     &OverInputs<RemainderOf>},
    {"IsWholeNumber", "std::trunc", &ModerateInputs, &OverInputs<WholeOf>, &OverInputs<TruncOf>},
};

void RegisterCurve(const std::string& name, const std::vector<double>& (*inputs)(), Loop loop) {
    benchmark::RegisterBenchmark(name.c_str(), [inputs, loop](benchmark::State& state) {
        loop(state, inputs());
    })->Unit(benchmark::kNanosecond);
}

void RegisterCurves() {
    const std::string table = "Curves and checks against their standard-library core, per input";
    for (const CurveCase& c : kCurveCases) {
        const std::string base = std::string("curve/") + c.name;
        RegisterCurve(base + "/library", c.inputs, c.subject);
        RegisterCurve(base + "/" + c.core, c.inputs, c.baseline);
        Compare(table, std::string(c.name) + " / " + c.core, base + "/library", base + "/" + c.core,
                1.2);
    }
}

}  // namespace
}  // namespace rovesk::bench

int main(int argc, char** argv) {
    rovesk::bench::RegisterParser();
    rovesk::bench::RegisterCurves();
    return rovesk::bench::Main(argc, argv);
}
