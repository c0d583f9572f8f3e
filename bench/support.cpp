// The support library against the standard library: the number parser
// against strtod and std::from_chars on the same numbers; the support
// library's exp, log, sinh and pow against the runtime's, on independent
// calls and on calls that each wait for the one before, and against their
// floors (the same functions in plain double without correct rounding); each
// curve against the same curve with the runtime's functions (its cost before
// it had its own); and each curve and check against its floor, the bare
// operations of its own formula on the same inputs.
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

#include "bench/function_floors.h"
#include "bench/report.h"
#include "bench/runtime_curves.h"
#include "support/characteristics.h"
#include "support/checks.h"
#include "support/exact_math.h"
#include "support/parse.h"
#include "support/truncation.h"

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

// -700 to 700: exp over nearly its whole range.
const std::vector<double>& ExpInputs() {
    static const auto inputs = Inputs([](double i) { return i * 5.49; });
    return inputs;
}

// -8 to 8: exp where the curves take it, and where the runtime's takes its
// shortest path.
const std::vector<double>& ModerateExpInputs() {
    static const auto inputs = Inputs([](double i) { return i * 0.0627; });
    return inputs;
}

// 0.7 to 1.35: log near 1, whose first try is a different one.
const std::vector<double>& NearOneInputs() {
    static const auto inputs = Inputs([](double i) { return 1.025 + i * 0.00254; });
    return inputs;
}

// e^-64 to e^64: log over many binades.
const std::vector<double>& BinadeInputs() {
    static const auto inputs = Inputs([](double i) { return std::exp(i * 0.5); });
    return inputs;
}

// Exponents of ten from -306 to 304, as the parser asks for them.
const std::vector<double>& ScaleInputs() {
    static const auto inputs = Inputs([](double i) { return std::round(i * 2.39); });
    return inputs;
}

// One side of a comparison: a function of the input, called directly.
double ExactExpOf(double x) {
    return ExactExp(x);
}
double ExpOf(double x) {
    return std::exp(x);
}
double ExactLogOf(double x) {
    return ExactLog(x);
}
double LogOf(double x) {
    return std::log(x);
}
double ExactSinhOf(double x) {
    return ExactSinh(x);
}
double SinhOf(double x) {
    return std::sinh(x);
}
double ExactPowOf(double x) {
    return ExactPow(x, 2.5);
}
double PowOf(double x) {
    return std::pow(x, 2.5);
}
double ExpFloorOf(double x) {
    return function_floors::Exp(x);
}
double LogFloorOf(double x) {
    return function_floors::Log(x);
}
double SinhFloorOf(double x) {
    return function_floors::Sinh(x);
}
double PowFloorOf(double x) {
    return function_floors::Pow(x, 2.5);
}
double ExactPowerOfTenOf(double k) {
    return ExactPowerOfTen(TruncateToInt32(k));
}
double PowerOfTenOf(double k) {
    return std::pow(10.0, k);
}

double ClampedAsinhOf(double x) {
    return ClampedAsinh(x);
}
double RuntimeClampedAsinhOf(double x) {
    return runtime_curves::ClampedAsinh(x);
}
double AsinhCurveOf(double x) {
    return AsinhCharacteristic(x, 2.0, 0.5, 1.0, 5.0);
}
double RuntimeAsinhCurveOf(double x) {
    return runtime_curves::AsinhCharacteristic(x, 2.0, 0.5, 1.0, 5.0);
}
double SinhCurveOf(double x) {
    return SinhCharacteristic(x, 2.0, 0.5, 1.0, 5.0);
}
double RuntimeSinhCurveOf(double x) {
    return runtime_curves::SinhCharacteristic(x, 2.0, 0.5, 1.0, 5.0);
}
double GuardedPowOf(double x) {
    return GuardedPow(x, 2.5);
}
double RuntimeGuardedPowOf(double x) {
    return runtime_curves::GuardedPow(x, 2.5);
}
double PowerCurveOf(double x) {
    return PowerCharacteristic(x, 1.0, 2.0, 0.5, 2.5, 1.0, 4.0, true);
}
double RuntimePowerCurveOf(double x) {
    return runtime_curves::PowerCharacteristic(x, 1.0, 2.0, 0.5, 2.5, 1.0, 4.0, true);
}
double TransitionOf(double x) {
    return ExponentialTransition(x, 1.0, 3.0, 2.0, 1.0, 1.0, 0.0);
}
double RuntimeTransitionOf(double x) {
    return runtime_curves::ExponentialTransition(x, 1.0, 3.0, 2.0, 1.0, 1.0, 0.0);
}

// The floors: the operations of each formula that cost, on the argument the
// formula gives them, without its limits, saturations and sign. For the
// asinh curves the square root, the sum and the logarithm of their first and
// last steps, for the hyperbolic and power curves their one function.
double AsinhStepsOf(double x) {
    return ExactLog(std::sqrt(x * x + 1.0) + std::fabs(x));
}
double AsinhStepsOfArgument(double x) {
    const double u = (x - 1.0) * 0.5;
    return ExactLog(std::sqrt(u * u + 1.0) + std::fabs(u));
}
double SinhOfArgument(double x) {
    return ExactSinh((x - 1.0) * 0.5);
}
double PowOfArgument(double x) {
    return ExactPow(std::fabs(std::fabs(x) - 1.0), 2.5);
}
// The transition's parameters in TransitionOf (spread 1, xUpper 1, xLower 0,
// exponent 2), made at run time so that its floor computes with them.
const std::vector<double>& TransitionParameters() {
    static const std::vector<double> parameters = [] {
        std::vector<double> p = {1.0, 1.0, 0.0, 2.0};
        benchmark::DoNotOptimize(p.data());
        return p;
    }();
    return parameters;
}

// The transition's steps but its saturation and its blend of the levels:
// the square root, the half-width and its reciprocal, the two powers and the
// exponential, one after the other as the formula chains them.
double TransitionStepsOf(double x) {
    const double* p = TransitionParameters().data();
    const double d = p[1] - p[2];
    const double g = ExactPow(1.0 / ((std::sqrt(p[0]) * d) * 0.5), p[3]);
    return ExactExp(-(g * ExactPow(x - (p[1] - d * 0.5), p[3])));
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
// The wrap's own steps without its tests of range: whole periods removed by
// the truncated quotient, then one period added or taken to centre it.
double WrapStepsOf(double x) {
    double value = x - static_cast<double>(TruncateToInt32(x / 6.5)) * 6.5;
    if (value > 3.25) {
        value = value - 6.5;
    }
    if (value < -3.25) {
        value = value + 6.5;
    }
    return value;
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

// The same, each call's argument waiting for the result before it (x +
// 0 * result, which the compiler cannot fold): their latency, not their
// throughput.
template <double (*Function)(double)>
void ChainedOverInputs(benchmark::State& state, const std::vector<double>& inputs) {
    double zero = 0.0;
    benchmark::DoNotOptimize(zero);
    double result = 0.0;
    for (auto _ : state) {
        for (const double x : inputs) {
            result = Function(x + zero * result);
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters[kUnitsCounter] = static_cast<double>(inputs.size());
}

// A subject and its baseline on the same inputs.
struct Pair {
    const char* name;
    const char* baselineName;
    const std::vector<double>& (*inputs)();
    Loop subject;
    Loop baseline;
};

// A support library function against the runtime's on independent calls,
// and where the row has them on chained calls and against its floor. The
// goals are CORE-MATH's times against the runtime's, measured on the same
// machine (its functions are correctly rounded too, and built with fused
// multiply-add).
struct FunctionRow {
    const char* name;
    const char* runtimeName;
    const std::vector<double>& (*inputs)();
    double goal;
    Loop subject;
    Loop runtime;
    Loop floor;           // or null
    Loop subjectChained;  // or null, with runtimeChained
    Loop runtimeChained;
};

const FunctionRow kFunctions[] = {
    {"ExactExp", "std::exp", &ExpInputs, 0.57, &OverInputs<ExactExpOf>, &OverInputs<ExpOf>,
     &OverInputs<ExpFloorOf>, &ChainedOverInputs<ExactExpOf>, &ChainedOverInputs<ExpOf>},
    {"ExactExp, moderate", "std::exp", &ModerateExpInputs, 0.57, &OverInputs<ExactExpOf>,
     &OverInputs<ExpOf>, &OverInputs<ExpFloorOf>, nullptr, nullptr},
    {"ExactLog", "std::log", &PositiveInputs, 1.30, &OverInputs<ExactLogOf>, &OverInputs<LogOf>,
     &OverInputs<LogFloorOf>, &ChainedOverInputs<ExactLogOf>, &ChainedOverInputs<LogOf>},
    {"ExactLog, wide", "std::log", &BinadeInputs, 1.30, &OverInputs<ExactLogOf>, &OverInputs<LogOf>,
     &OverInputs<LogFloorOf>, nullptr, nullptr},
    {"ExactLog, near 1", "std::log", &NearOneInputs, 1.30, &OverInputs<ExactLogOf>,
     &OverInputs<LogOf>, &OverInputs<LogFloorOf>, nullptr, nullptr},
    {"ExactSinh", "std::sinh", &ModerateInputs, 0.52, &OverInputs<ExactSinhOf>, &OverInputs<SinhOf>,
     &OverInputs<SinhFloorOf>, &ChainedOverInputs<ExactSinhOf>, &ChainedOverInputs<SinhOf>},
    {"ExactPow", "std::pow", &PositiveInputs, 1.80, &OverInputs<ExactPowOf>, &OverInputs<PowOf>,
     &OverInputs<PowFloorOf>, &ChainedOverInputs<ExactPowOf>, &ChainedOverInputs<PowOf>},
    {"ExactPowerOfTen", "std::pow(10, k)", &ScaleInputs, 1.5, &OverInputs<ExactPowerOfTenOf>,
     &OverInputs<PowerOfTenOf>, nullptr, nullptr, nullptr},
};

const Pair kCurvesBefore[] = {
    {"ClampedAsinh", "before", &WideInputs, &OverInputs<ClampedAsinhOf>,
     &OverInputs<RuntimeClampedAsinhOf>},
    {"AsinhCharacteristic", "before", &WideInputs, &OverInputs<AsinhCurveOf>,
     &OverInputs<RuntimeAsinhCurveOf>},
    {"SinhCharacteristic", "before", &ModerateInputs, &OverInputs<SinhCurveOf>,
     &OverInputs<RuntimeSinhCurveOf>},
    {"GuardedPow", "before", &PositiveInputs, &OverInputs<GuardedPowOf>,
     &OverInputs<RuntimeGuardedPowOf>},
    {"PowerCharacteristic", "before", &ModerateInputs, &OverInputs<PowerCurveOf>,
     &OverInputs<RuntimePowerCurveOf>},
    {"ExponentialTransition", "before", &ModerateInputs, &OverInputs<TransitionOf>,
     &OverInputs<RuntimeTransitionOf>},
};

const Pair kCurveFloors[] = {
    {"ClampedAsinh", "log(sqrt(x x + 1) + |x|)", &WideInputs, &OverInputs<ClampedAsinhOf>,
     &OverInputs<AsinhStepsOf>},
    {"AsinhCharacteristic", "log(sqrt(u u + 1) + |u|)", &WideInputs, &OverInputs<AsinhCurveOf>,
     &OverInputs<AsinhStepsOfArgument>},
    {"SinhCharacteristic", "sinh(u)", &ModerateInputs, &OverInputs<SinhCurveOf>,
     &OverInputs<SinhOfArgument>},
    {"GuardedPow", "pow", &PositiveInputs, &OverInputs<GuardedPowOf>, &OverInputs<ExactPowOf>},
    {"PowerCharacteristic", "pow(|h|)", &ModerateInputs, &OverInputs<PowerCurveOf>,
     &OverInputs<PowOfArgument>},
    {"ExponentialTransition", "its steps but the blend", &ModerateInputs, &OverInputs<TransitionOf>,
     &OverInputs<TransitionStepsOf>},
    {"LimitToRange", "std::clamp", &ModerateInputs, &OverInputs<LimitOf>, &OverInputs<ClampOf>},
    {"WrapToPeriod, centred", "its steps", &ModerateInputs, &OverInputs<WrapOf>,
     &OverInputs<WrapStepsOf>},
    {"IsWholeNumber", "std::trunc", &ModerateInputs, &OverInputs<WholeOf>, &OverInputs<TruncOf>},
};

void RegisterLoop(const std::string& name, const std::vector<double>& (*inputs)(), Loop loop) {
    benchmark::RegisterBenchmark(name.c_str(), [inputs, loop](benchmark::State& state) {
        loop(state, inputs());
    })->Unit(benchmark::kNanosecond);
}

// Registers each pair under prefix/name/{subject, baseline} and compares them.
template <std::size_t N>
void RegisterPairs(const std::string& table, const std::string& prefix, const Pair (&pairs)[N],
                   const char* subjectName, double goal) {
    for (const Pair& p : pairs) {
        const std::string base = prefix + "/" + p.name;
        const std::string subject = base + "/" + subjectName;
        const std::string baseline = base + "/" + p.baselineName;
        RegisterLoop(subject, p.inputs, p.subject);
        RegisterLoop(baseline, p.inputs, p.baseline);
        Compare(table, std::string(p.name) + " / " + p.baselineName, subject, baseline, goal);
    }
}

void RegisterFunctions() {
    const std::string throughput =
        "Mathematical functions against the runtime's, per argument (independent calls)";
    const std::string latency =
        "Mathematical functions against the runtime's, per argument (each call waiting for the "
        "one before)";
    const std::string floors =
        "Mathematical functions against their floors (the same kind of evaluation in plain "
        "double, no correct rounding), per argument";
    // The report starts a table where the table's name changes: one pass
    // per table.
    for (const FunctionRow& f : kFunctions) {
        const std::string base = std::string("function/") + f.name;
        RegisterLoop(base + "/support", f.inputs, f.subject);
        RegisterLoop(base + "/" + f.runtimeName, f.inputs, f.runtime);
        Compare(throughput, std::string(f.name) + " / " + f.runtimeName, base + "/support",
                base + "/" + f.runtimeName, f.goal);
    }
    for (const FunctionRow& f : kFunctions) {
        if (f.subjectChained != nullptr) {
            const std::string base = std::string("function/") + f.name;
            const std::string runtime = base + "/" + f.runtimeName + ", chained";
            RegisterLoop(base + "/support, chained", f.inputs, f.subjectChained);
            RegisterLoop(runtime, f.inputs, f.runtimeChained);
            Compare(latency, std::string(f.name) + " / " + f.runtimeName,
                    base + "/support, chained", runtime, f.goal);
        }
    }
    for (const FunctionRow& f : kFunctions) {
        if (f.floor != nullptr) {
            const std::string base = std::string("function/") + f.name;
            RegisterLoop(base + "/floor", f.inputs, f.floor);
            Compare(floors, std::string(f.name) + " / floor", base + "/support", base + "/floor",
                    std::nullopt);
        }
    }
}

void RegisterCurves() {
    RegisterPairs("Curves against their cost with the runtime's functions, per input", "before",
                  kCurvesBefore, "now", 1.2);
    RegisterPairs("Curves and checks against their floors, per input", "curve", kCurveFloors,
                  "library", 1.2);
}

}  // namespace
}  // namespace rovesk::bench

int main(int argc, char** argv) {
    rovesk::bench::RegisterParser();
    rovesk::bench::RegisterFunctions();
    rovesk::bench::RegisterCurves();
    return rovesk::bench::Main(argc, argv);
}
