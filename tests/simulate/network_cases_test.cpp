// Networks with their exact outcome: a value against closed form or against
// a reference run, or the error that stops them.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/simulate/transient.h"
#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

// A 1 kg mass on a spring and damper to a grounded node, pushed by a 0.5 N
// step: the light cell, whose ground force rings up towards 0.5 N.
constexpr const char* kLightCell =
    "mass      M  a    1\n"
    "spring    K  a b  100\n"
    "damper    D  a b  2\n"
    "component G  $LIBRARY GND=b Nul=0\n"
    "force     P  a 0  step 0.5 0\n";

// Puts a second, separate cell in front of the light one: node h, held at 1 m/s by a velocity
// source and loaded with the given mass. Its nodes and part names differ from the light cell's, so
// the two share only node 0, and any change in the light cell's trace comes from solving them
// together. The mass is passed as text because it goes straight into the netlist.
std::string WithHeavyBody(const char* mass) {
    // The std::string must come first: two character pointers cannot be added.
    return std::string("velocity V h 0 1\nmass MH h ") + mass + "\n" + kLightCell;
}

// Exactly one kind of outcome is set per case: an expected value, a reference netlist or an error.
// Value, SameAsAlone and Fails fill the fields by position, so a field added or moved here has to
// be added or moved in all three.
struct Case {
    const char* what;
    std::string netlist;
    double step;
    double stop;
    const char* column = nullptr;  // checked at every recorded time
    // The column's final value to a relative tolerance, or (reference set)
    // its whole trace against the reference netlist's, to 1e-9 of the
    // reference's peak.
    double expected = 0.0;
    // Multiplied by the size of `expected`, so an expected value of 0 would demand an exact match.
    double tolerance = 0.0;
    const char* reference = nullptr;
    const char* error = nullptr;  // the message the run stops with
};

// Leaves `reference` and `error` null, which sends the case to the final-value check. With 1.5 and
// 1e-12 the last value may be off by 1.5e-12.
Case Value(const char* what, std::string netlist, double step, double stop, const char* column,
           double expected, double tolerance) {
    return {what, std::move(netlist), step, stop, column, expected, tolerance};
}

// The two zeros fill `expected` and `tolerance`, which are not read once `reference` is set.
Case SameAsAlone(const char* what, std::string netlist, double step, double stop,
                 const char* column, const char* reference) {
    return {what, std::move(netlist), step, stop, column, 0.0, 0.0, reference};
}

// The column stays null, so such a case must never get as far as reading a trace. The message is
// matched in full, including the source position.
Case Fails(const char* what, std::string netlist, double step, double stop, const char* error) {
    return {what, std::move(netlist), step, stop, nullptr, 0.0, 0.0, nullptr, error};
}

// Closed forms: 3 N for 1 s on 2 kg gives 3 * 1 / 2 = 1.5 m/s, and 100 N/m dragged at 0.5 m/s for
// 1 s gives 50 N. The outgrown velocity gains F h / m = 1e10 * 1e-3 / 1e-300 = 1e307 per step; 17
// steps make 1.7e308, still a double, and the 18th passes the largest, about 1.797e308. The
// overflowing matrix entry is m / h = 1e300 / 1e-10 = 1e310. Positions such as 1:10 are line and
// column, both from 1, so editing a netlist's text moves them.
std::vector<Case> Cases() {
    return {
        // Backward Euler is exact for these: a mass under a constant force,
        // a spring dragged at a constant velocity.
        Value("a mass under a constant force gains F t / m", "mass M a 2\nforce P a 0 3\n", 1e-3,
              1.0, "v(a)", 1.5, 1e-12),
        Value("a 1e7 kg body under 1e7 N", "mass M a 1e7\nforce P a 0 1e7\n", 1e-4, 0.5, "v(a)",
              0.5, 1e-12),
        Value("a spring dragged at 0.5 m/s carries k v t",
              "velocity V a 0 0.5\nspring K a b 100\ncomponent G $LIBRARY GND=b Nul=0\n", 1e-3, 1.0,
              "G.F", 50.0, 1e-9),
        // A heavy body at speed beside the light cell leaves the light cell
        // as it is alone.
        SameAsAlone("1e7 kg at 1 m/s beside the light cell, h = 1 ms", WithHeavyBody("1e7"), 1e-3,
                    1.0, "G.F", kLightCell),
        SameAsAlone("1e7 kg at 1 m/s beside the light cell, h = 0.1 ms", WithHeavyBody("1e7"), 1e-4,
                    0.2, "G.F", kLightCell),
        SameAsAlone("1e3 kg at 1 m/s beside the light cell, h = 0.1 ms", WithHeavyBody("1e3"), 1e-4,
                    0.2, "G.F", kLightCell),
        // Parts that float free of the frame, found before the first step.
        Fails("two nodes joined by a damper only", "damper D a b 1\nforce P a 0 1\nmass M c 1\n",
              1e-3, 1e-3,
              "test.net:1:10: nodes 'a' and 'b' float free of the frame: nothing that "
              "carries force ties them to node 0 (damper 'D' on line 1 and force 'P' "
              "on line 2); hold them with a mass, spring, damper, velocity source or "
              "component"),
        Fails("a pair held to the frame by a spring of 1e-300 N/m only",
              "damper D a b 1\nspring K a 0 1e-300\nforce P a 0 1\n", 1e-3, 1e-3,
              "test.net:1:10: nodes 'a' and 'b' float free of the frame: nothing that carries "
              "force ties them to node 0 (damper 'D' on line 1, spring 'K' on line 2 and "
              "force 'P' on line 3); hold them with a mass, spring, damper, velocity source "
              "or component"),
        Fails("a ground between two nodes that nothing else holds",
              "component G $LIBRARY GND=a Nul=b\nforce P a 0 1\n", 1e-3, 1e-3,
              "test.net:1:26: nodes 'a' and 'b' float free of the frame: nothing that carries "
              "force ties them to node 0 (force 'P' on line 2 and component 'G' on line 1); "
              "hold them with a mass, spring, damper, velocity source or component"),
        Fails("a velocity source across a node pair alone", "velocity V a b 1\nmass M c 1\n", 1e-3,
              1e-3,
              "test.net:1:12: nodes 'a' and 'b' float free of the frame: nothing that carries "
              "force ties them to node 0 (velocity 'V' on line 1); hold them with a mass, "
              "spring, damper, velocity source or component"),
        // Singular for another reason: the column is named.
        Fails("one velocity held by two sources", "velocity V a 0 1\nvelocity W a 0 1\n", 1e-3,
              1e-3,
              "the network's equations are singular: the factorisation finds no pivot for the "
              "force of velocity source 'W' (line 2); look for velocity sources and grounds "
              "that hold the same velocity twice, or for a part that only a component ties "
              "to the frame"),
        // Values beyond the doubles.
        Fails("a velocity that outgrows the doubles", "mass M a 1e-300\nforce P a 0 1e10\n", 1e-3,
              1.0,
              "the solve gives inf for the velocity of node 'a' (line 1) in step 18 at t = "
              "0.018 s"),
        Fails("a mass whose matrix entry overflows", "mass M a 1e300\nforce P a 0 1\n", 1e-10, 1e-9,
              "test.net:1:10: the mass 1e+300 kg gives the matrix entry inf at the step 1e-10 "
              "s, outside the range of normal doubles (2.2e-308 to 1.8e308)"),
        Fails("a step beyond the stop time", kLightCell, 2.0, 1.0,
              "the step 2 s exceeds the stop time 1 s"),
    };
}

// The ASSERT checks leave the whole test, so the cases after a fatal failure do not run; the
// EXPECT checks let the loop go on.
TEST(NetworkCases, EveryNetworkGivesItsValueOrItsError) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        try {
            const Trace trace = Simulate(c.netlist, c.step, c.stop);
            // Has to precede the column lookup, because a case that expects an error has a null
            // column.
            ASSERT_EQ(c.error, nullptr) << "ran instead of stopping";
            const std::vector<double>& values = trace[c.column];
            // std::max(error, NaN) keeps `error`, so a NaN in this trace would slip through the
            // search for the largest difference below.
            for (const double value : values) {
                ASSERT_TRUE(std::isfinite(value));
            }
            if (c.reference == nullptr) {
                EXPECT_NEAR(values.back(), c.expected, c.tolerance * std::abs(c.expected));
                continue;
            }
            // Run with the same step and stop, so that entry i of both traces belongs to the same
            // time.
            const Trace reference = Simulate(c.reference, c.step, c.stop);
            const std::vector<double>& alone = reference[c.column];
            // The loop below indexes both traces by the length of one.
            ASSERT_EQ(values.size(), alone.size());
            double peak = 0.0;
            double error = 0.0;
            for (std::size_t i = 0; i < alone.size(); ++i) {
                peak = std::max(peak, std::abs(alone[i]));
                error = std::max(error, std::abs(values[i] - alone[i]));
            }
            // Keeps the comparison from passing on two traces that are flat at zero.
            EXPECT_GT(peak, 0.4);
            EXPECT_LE(error, 1e-9 * peak);
        } catch (const std::runtime_error& error) {
            // Must come before the next line, where building a std::string from null would be
            // undefined.
            ASSERT_NE(c.error, nullptr) << "stopped: " << error.what();
            EXPECT_EQ(error.what(), std::string(c.error));
        }
    }
}

// Quotients that are not whole round up: 1.0 / 0.4 = 2.5 takes 3 steps. A NaN fails the above-zero
// test like a zero does. The case with 1e-300 and 1e300 asks for a bound of 2^40, yet its message
// names 2147483647, the cap on whatever bound is passed.
TEST(NetworkCases, StepCountsAreBoundedAndExact) {
    const struct {
        double step;
        double stop;
        std::size_t maxSteps;
        std::size_t steps;  // when no error
        const char* error;  // the SimulationError
    } cases[] = {
        {1e-3, 1.0, simulate::kDefaultMaxSteps, 1000, nullptr},
        {0.1, 0.3, simulate::kDefaultMaxSteps, 3, nullptr},  // 0.3 / 0.1 rounds above 3
        {1e-3, 1e-3, simulate::kDefaultMaxSteps, 1, nullptr},
        {0.4, 1.0, simulate::kDefaultMaxSteps, 3, nullptr},  // the last step ends past the stop
        {1e-6, 20.0, 30'000'000, 20'000'000, nullptr},
        {2.0, 1.0, simulate::kDefaultMaxSteps, 0, "the step 2 s exceeds the stop time 1 s"},
        {1e-6, 1e7, simulate::kDefaultMaxSteps, 0,
         "the stop time 10000000 s at the step 1e-06 s takes 1e+13 steps, more than the bound of "
         "10000000 (--max-steps raises it)"},
        {1e-300, 1e300, std::size_t{1} << 40, 0,
         "the stop time 1e+300 s at the step 1e-300 s takes inf steps, more than the bound of "
         "2147483647 (--max-steps raises it)"},
        {0.0, 1.0, simulate::kDefaultMaxSteps, 0,
         "the step and the stop time must be above zero, got the step 0 s and the stop time 1 s"},
        {1e-3, std::nan(""), simulate::kDefaultMaxSteps, 0,
         "the step and the stop time must be above zero, got the step 0.001 s and the stop time "
         "nan s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " to " + std::to_string(c.stop));
        try {
            EXPECT_EQ(simulate::StepCount(c.step, c.stop, c.maxSteps), c.steps);
            // Reports a case that returned a count where an error was due.
            EXPECT_EQ(c.error, nullptr);
        } catch (const simulate::SimulationError& error) {
            ASSERT_NE(c.error, nullptr) << error.what();
            EXPECT_EQ(error.what(), std::string(c.error));
        }
    }
}

// The bound holds for the steps that a source's breaks add to the grid's.
TEST(NetworkCases, StepsThatBreaksAddCountAgainstTheBound) {
    // The grid alone needs 2 ms / 1 ms = 2 steps. The source's corner at 0.5 ms splits the first
    // of them, which makes three.
    const simulate::Netlist netlist =
        simulate::ParseNetlist("mass M a 1\nforce P a 0 pwl 0 0 0.5m 1\n", "test.net");
    simulate::Simulator simulator(netlist, kLibraryPath);
    simulate::RunOptions options;
    options.step = 1e-3;
    options.stop = 2e-3;
    options.maxSteps = 3;
    // The bound is inclusive: three steps pass under a bound of three.
    EXPECT_EQ(simulator.Run(options).steps, 3u) << "0.5 ms, 1 ms, 2 ms";
    // The same simulator runs again from time 0: the steps to 0.5 ms and 1 ms use up the bound,
    // hence the t = 0.001 s in the message.
    options.maxSteps = 2;
    try {
        simulator.Run(options);
        // Without this, a run that ignores the bound would pass unnoticed.
        ADD_FAILURE() << "ran three steps with a bound of two";
    } catch (const simulate::SimulationError& error) {
        EXPECT_STREQ(error.what(),
                     "the run needs more than 2 steps, the grid's with those that the sources' "
                     "breaks add (reached at t = 0.001 s); --max-steps raises the bound");
    }
}

TEST(NetworkCases, ACsvOnStandardOutputLeavesTheSummaryToStandardError) {
    const std::vector<std::string_view> arguments = {kLibraryPath, "--step", "1m", "--stop",
                                                     "2m",         "--csv",  "-"};
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(host::SimulateCommand(arguments, out, err), host::kExitOk) << err.str();
    const std::string csv = out.str();
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(csv.rfind("# units: s,m/s,", 0), 0u) << csv;
    // The header directly follows the first line break, so the units take exactly one line.
    EXPECT_EQ(csv.find("\ntime,v("), csv.find('\n')) << csv;
    // Two steps of 1 ms and the starting time make the three rows; a summary line leaking into
    // this stream would raise the count.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5) << "units, a header and three rows";
    EXPECT_NE(err.str().find("csv                standard output (3 rows)"), std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace rovesk::test
