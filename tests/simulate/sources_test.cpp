// Force and velocity sources: their waveforms against closed forms, the
// netlist's faults for them, and the transient placing every break on its
// time grid.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>

#include "host/simulate/transient.h"
#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

using simulate::Waveform;

simulate::Waveform SourceOf(const std::string& text) {
    return simulate::ParseNetlist("force P 1 0 " + text + "\ndamper D 1 0 1\n", "s.net")
        .elements[0]
        .waveform;
}

constexpr double kPi = std::numbers::pi;

struct ShapeCase {
    const char* text;
    std::function<double(double)> closedForm;
    std::vector<double> breaks;  // from t = 0 on
};

const ShapeCase kShapes[] = {
    {"2,5", [](double) { return 2.5; }, {}},
    {"step -4 30m", [](double t) { return t < 0.03 ? 0.0 : -4.0; }, {0.03}},
    {"pwl 10m 1 20m 3 20m -1 40m 0",
     [](double t) {
         if (t < 0.01)
             return 1.0;
         if (t < 0.02)
             return 1.0 + 2.0 * (t - 0.01) / 0.01;
         if (t < 0.04)
             return -1.0 + (t - 0.02) / 0.02;
         return 0.0;
     },
     {0.01, 0.02, 0.02, 0.04}},
    {"sine 1 2 50", [](double t) { return 1.0 + 2.0 * std::sin(2 * kPi * 50 * t); }, {}},
    {"sine 0 3 10 25m 90",
     [](double t) {
         return 3.0 * std::sin(t < 0.025 ? kPi / 2 : 2 * kPi * 10 * (t - 0.025) + kPi / 2);
     },
     {0.025}},
    {"pulse -1 4 10m 2m 3m 5m 20m",
     [](double t) {
         if (t < 0.01)
             return -1.0;
         const double u = std::fmod(t - 0.01, 0.02);
         if (u < 0.002)
             return -1.0 + 5.0 * u / 0.002;
         if (u < 0.007)
             return 4.0;
         if (u < 0.010)
             return 4.0 - 5.0 * (u - 0.007) / 0.003;
         return -1.0;
     },
     {0.01, 0.012, 0.017, 0.02, 0.03, 0.032, 0.037, 0.04}},
    {"pulse 0 1 5m 0 0 10m",  // once, with jumps
     [](double t) { return t >= 0.005 && t < 0.015 ? 1.0 : 0.0; },
     {0.005, 0.005, 0.015, 0.015}},
};

TEST(Sources, EveryShapeFollowsItsClosedFormAndNamesItsBreaks) {
    for (const ShapeCase& c : kShapes) {
        SCOPED_TRACE(c.text);
        const Waveform waveform = SourceOf(c.text);
        for (double t = 0.0; t < 0.045; t += 0.0007) {
            EXPECT_NEAR(waveform.At(t), c.closedForm(t), 1e-9) << "t " << t;
        }
        std::vector<double> breaks;
        for (double after = 0.0; breaks.size() < c.breaks.size();) {
            after = waveform.NextBreak(after);
            if (!(after < 0.041)) {
                break;
            }
            breaks.push_back(after);
        }
        // Equal breaks (a jump) come once.
        std::vector<double> expected = c.breaks;
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        ASSERT_EQ(breaks.size(), expected.size());
        for (std::size_t i = 0; i < breaks.size(); ++i) {
            EXPECT_NEAR(breaks[i], expected[i], 1e-12);
        }
    }
}

// A step reads the piece inside it: at a jump on its end, the value before;
// at a jump on its start, the value after.
TEST(Sources, AStepReadsThePieceInsideIt) {
    const Waveform jump = SourceOf("pwl 0 0 2m 1 2m 5");
    EXPECT_DOUBLE_EQ(jump.OverStep(1e-3, 2e-3), 1.0);
    EXPECT_DOUBLE_EQ(jump.OverStep(2e-3, 3e-3), 5.0);
    const Waveform pulse = SourceOf("pulse 0 1 1m 0 0 1m 2m");
    EXPECT_EQ(pulse.OverStep(2e-3, 3e-3), 0.0);  // the fall at 2 ms
    EXPECT_EQ(pulse.OverStep(3e-3, 4e-3), 1.0);  // the next rise at 3 ms
}

TEST(Sources, FaultsNameTheFieldAndItsPlace) {
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"pwl", "s.net:1:16: expected the time of a point in s, but the line ends"},
        {"pwl 0 1 2", "s.net:1:22: expected the force in N at that time, but the line ends"},
        {"pwl 2 1 1 0",
         "s.net:1:21: expected the times of the points in ascending order, got "
         "'1' after a later time"},
        {"pwl 1 0 1 1 1 2",
         "s.net:1:25: expected at most two points at one time (a jump), got "
         "a third at '1'"},
        {"pwl -1 0", "s.net:1:17: expected the time of a point in s of zero or more, got '-1'"},
        {"sine 0 1", "s.net:1:21: expected the sine's frequency in Hz, but the line ends"},
        {"sine 0 1 -5",
         "s.net:1:22: expected the sine's frequency in Hz of zero or more, got "
         "'-5'"},
        {"sine 0 1 5 1 2 3", "s.net:1:28: unexpected '3': the element is complete"},
        {"pulse 0 1 0 1m 1m", "s.net:1:30: expected the pulse's width in s, but the line ends"},
        {"pulse 0 1 0 -1m 1m 1",
         "s.net:1:25: expected the pulse's rise time in s of zero or "
         "more, got '-1m'"},
        {"pulse 0 1 0 1m 1m 5m 6m",
         "s.net:1:34: expected the pulse's period in s to hold its "
         "rise, width and fall, got '6m'"},
        {"pulse 0 1 0 0 0 0 0",
         "s.net:1:31: expected the pulse's period in s above zero, got "
         "'0'"},
    };
    for (const auto& c : cases) {
        try {
            SourceOf(c.source);
            ADD_FAILURE() << "read " << c.source;
        } catch (const simulate::NetlistError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.source;
        }
    }
}

// A force source on the node that a ground holds: the ground's force is the
// source's, at every point of the run. Every break is a point of the run,
// wherever it lies on the 1 ms grid, and reads the piece before it.
TEST(Sources, TheTransientStepsOnEveryBreak) {
    for (const ShapeCase& c : kShapes) {
        SCOPED_TRACE(c.text);
        const Trace trace =
            Simulate(std::string("force P 1 0 ") + c.text + "\ncomponent G $LIBRARY GND=1 Nul=0\n",
                     1e-3, 0.0455);
        for (const double b : c.breaks) {
            EXPECT_NE(std::find(trace.time.begin(), trace.time.end(), b), trace.time.end())
                << "no point at the break " << b;
        }
        EXPECT_EQ(trace.time.back(), 0.0455) << "the last step ends at the stop";
        for (std::size_t i = 1; i < trace.time.size(); ++i) {
            const double t = trace.time[i];
            const double before = c.closedForm(std::nextafter(t, 0.0));
            EXPECT_NEAR(trace["G.F"][i], before, 1e-9) << "t " << t;
            if (i + 1 < trace.time.size() && std::abs(t - 1e-3 * std::round(t / 1e-3)) > 1e-12) {
                EXPECT_NE(std::find(c.breaks.begin(), c.breaks.end(), t), c.breaks.end())
                    << "a point off the grid at " << t;
            }
        }
    }
}

// Waveforms at their extremes: edges of zero length, edges and pieces far
// shorter than a step, breaks closer together than the grid's tolerance (a
// millionth of the step), with their range.
struct ExtremeCase {
    const char* text;
    double low, high;
};

const ExtremeCase kExtremes[] = {
    {"pulse 0 1 1m 0 0 1m 2m", 0, 1},
    {"pulse 0 1 0 0 0 0.5m 1m", 0, 1},  // periods that start an ulp off their grid points
    {"pulse -1 2 0.3m 0.5n 0.5n 0.1m 0.2m", -1, 2},
    {"pulse 0 1 1m 0.9n 0.9n 0.1m 0.9999999m", 0, 1},
    {"pulse 0 1 0.9999995m 1.1n 1.1n 0.1m 0.9999999m", 0, 1},
    {"pulse 0 1 1.0000005m 1e-13 1e-13 0.1m 0.2m", 0, 1},
    {"pulse 5 -5 0.5m 1e-300 0 1e-300 3m", -5, 5},
    {"pwl 0 0 1m 0 1.0000000001m 1 2m 1 2.0000000002m -1", -1, 1},
    {"pwl 0 5 1m 5 1m -5 1.0000000005m 5 3.0000000001m -5", -5, 5},
};

// However a step falls on or beside the breaks, and however short or long
// it is, what it reads lies within the waveform's range.
TEST(Sources, AStepReadsWithinTheRangeOfTheWaveform) {
    const double offsets[] = {-1e-9, -1e-12, 0.0, 1e-12, 1e-9};
    const double lengths[] = {1e-15, 1e-12, 1e-9, 1.5e-9, 1e-6, 1e-3};
    for (const ExtremeCase& c : kExtremes) {
        SCOPED_TRACE(c.text);
        const Waveform waveform = SourceOf(c.text);
        for (double b = waveform.NextBreak(0.0); b < 0.01; b = waveform.NextBreak(b)) {
            for (const double start : {std::nextafter(b, 0.0), b, std::nextafter(b, 1.0)}) {
                for (const double offset : offsets) {
                    const double t = start + offset;
                    EXPECT_TRUE(waveform.At(t) >= c.low && waveform.At(t) <= c.high)
                        << waveform.At(t) << " at " << t;
                    for (const double length : lengths) {
                        const double value = waveform.OverStep(t, t + length);
                        EXPECT_TRUE(value >= c.low && value <= c.high)
                            << value << " over " << t << " to " << t + length;
                    }
                }
            }
        }
    }
}

// In a run, breaks closer together than the tolerance are one point of the
// grid: no step is shorter than the tolerance, and every value the source
// drives lies within its range.
TEST(Sources, TheTransientMergesBreaksAndStaysWithinTheRange) {
    for (const ExtremeCase& c : kExtremes) {
        SCOPED_TRACE(c.text);
        const Trace trace =
            Simulate(std::string("force P 1 0 ") + c.text + "\ncomponent G $LIBRARY GND=1 Nul=0\n",
                     1e-3, 0.02);
        for (std::size_t i = 1; i < trace.time.size(); ++i) {
            EXPECT_GE(trace.time[i] - trace.time[i - 1], 1e-9 * (1 - 1e-6))
                << "a sliver of a step at " << trace.time[i];
            EXPECT_TRUE(trace["P.F"][i] >= c.low && trace["P.F"][i] <= c.high)
                << trace["P.F"][i] << " at " << trace.time[i];
        }
    }
}

// A pwl of 400,000 points, read and stepped through: every point a point of
// the run, in order. Finding each break costs a search in the points, not a
// walk through them (bench/sources.cpp shows the time per point).
TEST(Sources, EveryPointOfAHugePwlIsAPointOfTheRun) {
    constexpr std::size_t kPoints = 400'000;
    std::string text = "force P 1 0 pwl";
    for (std::size_t i = 0; i < kPoints; ++i) {
        text += " " + std::to_string(i) + "e-5 " + std::to_string(i % 7);
    }
    const simulate::Netlist netlist = simulate::ParseNetlist(text + "\n", "huge.net");
    simulate::TimeGrid grid(netlist.elements, 1e-3, 4.0);
    std::size_t point = 1;
    while (const std::optional<simulate::TimeGrid::Step> step = grid.Next()) {
        ASSERT_EQ(step->end, static_cast<double>(point) / 1e5) << "step " << point;
        // The line up to this point, at its end; the last value after the last.
        EXPECT_EQ(netlist.elements[0].waveform.OverStep(step->start, step->end),
                  static_cast<double>(std::min(point, kPoints - 1) % 7))
            << "t " << step->end;
        ++point;
    }
    EXPECT_EQ(point, kPoints + 1);
}

// The grid's steps share one matrix; a break between grid points costs the
// matrices of the two steps beside it.
TEST(Sources, OnlyStepsBesideABreakBetweenGridPointsFactoriseAgain) {
    const struct {
        const char* source;
        std::size_t factorisations;
    } cases[] = {{"10", 1}, {"step 10 30m", 1}, {"step 10 30.5m", 2}, {"step 10 30.25m", 3}};
    for (const auto& c : cases) {
        const Trace trace = Simulate(std::string("force P 1 0 ") + c.source +
                                         "\nmass M 1 1\ncomponent G $LIBRARY GND=1 Nul=0\n",
                                     1e-3, 0.1);
        EXPECT_EQ(trace.summary.factorisations, c.factorisations) << c.source;
    }
}

}  // namespace
}  // namespace rovesk::test
