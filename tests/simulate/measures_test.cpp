// Measures of a run: each kind on a curve whose values are known, its
// window, the faults of measure lines, and measures of a run of the
// command against the same curve driven through a network.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>

#include "host/commands.h"
#include "host/report.h"
#include "host/simulate/measures.h"
#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

using simulate::MeasureKind;

// Also the expected value where a peak-to-peak overflows.
constexpr double kEnd = std::numeric_limits<double>::infinity();  // no end of the window

// The curve through (0, 0), (1, 2), (2, -2), (3, 0); its square integrates
// to 4/3 over each of the three pieces.
const std::vector<std::pair<double, double>> kCurve{{0, 0}, {1, 2}, {2, -2}, {3, 0}};

// Runs one measure alone over the curve, point by point in time order, and returns its only
// result. An empty result means that the measure has no value, as when the window holds no part of
// the curve. The defaults leave the window open from 0 to the end.
std::optional<double> Measured(MeasureKind kind, double argument = 0.0, double from = 0.0,
                               double to = kEnd,
                               const std::vector<std::pair<double, double>>& curve = kCurve) {
    simulate::Measure measure;
    measure.kind = kind;
    measure.argument = argument;
    measure.from = from;
    measure.to = to;
    const std::vector<simulate::Measure> measures{measure};
    // The 0 ties the one measure to the only value in each vector passed to Observe.
    simulate::MeasureRun run(measures, {0});
    for (const auto& [time, value] : curve) {
        run.Observe(time, std::vector<double>{value});
    }
    return run.Results()[0];
}

TEST(Measures, EachKindReadsTheCurveStraightBetweenItsPoints) {
    // The argument is the time for kAt and the level for kCross; the other kinds get 0. An empty
    // value means that the measure must yield none. Worked cases: between (1, 2) and (2, -2) the
    // curve is 2 - 4(t - 1), so it meets -1 at t = 1.75. Up to 0.5 it is 2t, whose square
    // integrates to 1/6; over the length 0.5 that is a mean of 1/3, hence the root of 1/3.
    const struct {
        MeasureKind kind;
        double argument, from, to;
        std::optional<double> value;
    } cases[] = {
        {MeasureKind::kMax, 0, 0, kEnd, 2.0},
        {MeasureKind::kMin, 0, 0, kEnd, -2.0},
        {MeasureKind::kPeakToPeak, 0, 0, kEnd, 4.0},
        {MeasureKind::kRms, 0, 0, kEnd, std::sqrt(4.0 / 3.0)},
        {MeasureKind::kFinal, 0, 0, kEnd, 0.0},
        {MeasureKind::kAt, 0.25, 0, kEnd, 0.5},
        {MeasureKind::kAt, 1.0, 0, kEnd, 2.0},
        {MeasureKind::kAt, 0.0, 0, kEnd, 0.0},
        {MeasureKind::kAt, 3.5, 0, kEnd, std::nullopt},  // past the end
        {MeasureKind::kCross, 1.0, 0, kEnd, 0.5},
        {MeasureKind::kCross, -1.0, 0, kEnd, 1.75},
        {MeasureKind::kCross, 0.0, 0, kEnd, 0.0},  // where it starts
        {MeasureKind::kCross, 2.5, 0, kEnd, std::nullopt},
        // A window cuts the pieces at its ends.
        {MeasureKind::kMax, 0, 1.5, kEnd, 0.0},
        {MeasureKind::kMax, 0, 0, 0.5, 1.0},
        {MeasureKind::kMin, 0, 0.5, 1.5, 0.0},
        {MeasureKind::kPeakToPeak, 0, 2.5, 3, 1.0},
        {MeasureKind::kRms, 0, 1, 2, std::sqrt(4.0 / 3.0)},
        {MeasureKind::kRms, 0, 0, 0.5, std::sqrt(1.0 / 3.0)},
        {MeasureKind::kCross, 1.0, 1.2, kEnd, 1.25},
        {MeasureKind::kCross, 1.0, 0, 0.4, std::nullopt},
        {MeasureKind::kMax, 0, 2, 2, -2.0},  // a window of one point
        {MeasureKind::kRms, 0, 2, 2, std::nullopt},
        {MeasureKind::kMax, 0, 5, kEnd, std::nullopt},  // after the run
    };
    for (const auto& c : cases) {
        const std::optional<double> value = Measured(c.kind, c.argument, c.from, c.to);
        SCOPED_TRACE(std::string(simulate::MeasureKindName(c.kind)) + " " +
                     std::to_string(c.argument) + " from " + std::to_string(c.from) + " to " +
                     std::to_string(c.to));
        // Both must have a value or both must lack one, so the dereference of c.value below is
        // reached only when it holds a number. A mismatch ends the whole test, not just this case.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_NEAR(*value, *c.value, 1e-15);
        }
    }
}

std::string FaultOf(const std::string& text, std::vector<std::string> measures = {}) {
    simulate::NetlistInputs inputs;
    inputs.measures = std::move(measures);
    try {
        simulate::ParseNetlist("param f=1\nforce P 1 0 1\ndamper D 1 0 1\n" + text, "m.net", {},
                               inputs);
    } catch (const simulate::NetlistError& error) {
        return error.what();
    }
    return "";
}

TEST(Measures, LinesAreReadWithTheirFaultsAtTheirPlace) {
    // Each kind of line parses without a fault, both in the netlist and as an option. The level
    // {f/2} is worked out from the parameter f, and the name f2 does not clash with f.
    EXPECT_EQ(FaultOf("measure a max v(1) from 1 to 2\nmeasure b cross P.F {f/2} from 0\n"
                      "measure c at x(1) 0.5\nmeasure d final D.F\n",
                      {"e rms v(1) to 2", "f2 pp D.F"}),
              "");
    // Places count from 1, and a missing field is reported one past the line's last character:
    // "measure a max" has 13, so the fault is at column 14. Option texts count from their own
    // first character. A clash with another measure points at the name, but a clash with a
    // parameter points at the start of the line.
    const struct {
        const char* netlist;
        std::vector<std::string> measures;
        const char* message;
    } cases[] = {
        {"measure\n", {}, "m.net:4:8: expected the measure's name, but the line ends"},
        {"measure 1a max v(1)\n", {}, "m.net:4:9: expected the measure's name (1 to 259"},
        {"measure a top v(1)\n",
         {},
         "m.net:4:11: expected the measure's kind, max, min, pp, rms, final, at or cross, got "
         "'top'"},
        {"measure a max\n", {}, "m.net:4:14: expected the measure's column (as --output names"},
        {"measure a at v(1)\n", {}, "m.net:4:18: expected the time in s, but the line ends"},
        {"measure a at v(1) -1\n", {}, "m.net:4:19: expected the time in s of zero or more"},
        {"measure a at v(1) 1 from 0\n",
         {},
         "m.net:4:21: a measure of 'at' takes no window, got 'from'"},
        {"measure a max v(1) from 1 from 2\n",
         {},
         "m.net:4:27: unexpected 'from': expected 'from T1', 'to T2' or the end"},
        {"measure a max v(1) after 1\n", {}, "m.net:4:20: unexpected 'after'"},
        {"measure a max v(1) from 2 to 1\n",
         {},
         "m.net:4:31: expected the window's end at or after its start, got from 2 to 1"},
        {"measure a max v(1)\nmeasure a min v(1)\n",
         {},
         "m.net:5:9: the measure name 'a' is taken by the measure of m.net:4"},
        {"measure f max v(1)\n",
         {},
         "m.net:4:1: the measure 'f' takes the name of the parameter on line 1"},
        {"", {"a max"}, "--measure 'a max':1:6: expected the measure's column"},
        {"", {""}, "--measure '': expected a measure, NAME KIND COLUMN ..., but the text is empty"},
        {"measure a max v(1)\n",
         {"a min v(1)"},
         "--measure 'a min v(1)':1:1: the measure name 'a' is taken by the measure of m.net:4"},
    };
    for (const auto& c : cases) {
        const std::string fault = FaultOf(c.netlist, c.measures);
        // Only the beginning is compared, so a message in the table may stop early. An empty fault
        // gives an empty prefix and fails against any of them.
        EXPECT_EQ(fault.substr(0, std::string(c.message).size()), c.message) << fault;
    }
}

// At the ends of the doubles no difference or square overflows; only a
// peak-to-peak beyond them is infinite.
TEST(Measures, ValuesAtTheEndsOfTheDoublesStayFinite) {
    // The first piece rises by 2e308, which is more than a double holds, so a plain difference of
    // its ends would be infinite. The second piece is flat at 1e308.
    const std::vector<std::pair<double, double>> curve{{0, -1e308}, {1, 1e308}, {2, 1e308}};
    // The level -5e307 lies a quarter of the way up the first piece, hence 0.25. For the RMS, in
    // units of 1e308 squared, the first piece gives 1/3 and the second 1; divided by the length 2
    // that is 2/3.
    const struct {
        MeasureKind kind;
        double argument;
        double value;
    } cases[] = {
        {MeasureKind::kCross, 0.0, 0.5},     {MeasureKind::kCross, 1e308, 1.0},
        {MeasureKind::kCross, -5e307, 0.25}, {MeasureKind::kAt, 0.5, 0.0},
        {MeasureKind::kAt, 1.5, 1e308},      {MeasureKind::kRms, 0.0, 1e308 * std::sqrt(2.0 / 3.0)},
        {MeasureKind::kMax, 0.0, 1e308},     {MeasureKind::kPeakToPeak, 0.0, kEnd},
    };
    for (const auto& c : cases) {
        const std::optional<double> value = Measured(c.kind, c.argument, 0.0, kEnd, curve);
        ASSERT_TRUE(value) << simulate::MeasureKindName(c.kind);
        // Compares in units of the last place, since a fixed tolerance such as 1e-15 would mean
        // nothing near 1e308.
        EXPECT_DOUBLE_EQ(*value, c.value) << simulate::MeasureKindName(c.kind) << " " << c.argument;
    }
    // A curve that is zero throughout must give 0, not the NaN that scaling by its largest value
    // would produce.
    EXPECT_EQ(Measured(MeasureKind::kRms, 0.0, 0.0, kEnd, {{0, 0}, {1, 0}}), 0.0);
}

// The command measures the run's own columns: a velocity that follows the
// curve above drives a unit damper into the ground, whose force is then
// the curve itself.
TEST(Measures, TheCommandMeasuresTheRunsColumns) {
    const std::filesystem::path netlist =
        std::filesystem::temp_directory_path() / "rovesk-measures-test.net";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the command reads it.
    std::ofstream(netlist) << "velocity V 1 0 pwl 0 0 1 2 2 -2 3 0\ndamper D 1 2 1\n"
                              "component G $LIBRARY GND=2 Nul=0\ntransient 1m 3\n"
                              "measure top max G.F\nmeasure half cross G.F 1\n"
                              "measure mid at G.F 1.5\n";
    // Runs the command on this netlist with the extra options and returns its exit code, output
    // and error text. The views point into the strings of arguments, so that vector must be
    // complete before they are made and must outlive the call.
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments{kLibraryPath, netlist.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const std::vector<std::string_view> views(arguments.begin(), arguments.end());
        std::ostringstream out, err;
        const int exit = host::SimulateCommand(views, out, err);
        return std::tuple{exit, out.str(), err.str()};
    };
    const auto [exit, out, err] =
        run({"--json", "--measure", "spread pp G.F", "--measure", "power rms G.F from 1 to 2",
             "--measure", "low min x(1) to 1", "--measure", "end final G.F"});
    // Stops here on failure, before output that may not be JSON is parsed.
    ASSERT_EQ(exit, 0) << err;
    const host::Json measures = host::Json::parse(out)["measures"];
    // The netlist's three measures come first, then the options in the order given. A cross is a
    // time and so in s; the other kinds here take the unit of their column. The position x(1)
    // starts at 0 and only grows up to t = 1, as the velocity there is 2t, so its minimum is 0.
    const struct {
        const char* name;
        double value;
        const char* unit;
    } expected[] = {
        {"top", 2.0, "N"},
        {"half", 0.5, "s"},
        {"mid", 0.0, "N"},
        {"spread", 4.0, "N"},
        {"power", std::sqrt(4.0 / 3.0), "N"},
        {"low", 0.0, "m"},
        {"end", 0.0, "N"},
    };
    // The loop indexes both lists together, so unequal lengths must stop the test first.
    ASSERT_EQ(measures.size(), std::size(expected));
    for (std::size_t i = 0; i < measures.size(); ++i) {
        EXPECT_EQ(measures[i]["name"], expected[i].name);
        EXPECT_NEAR(measures[i]["value"].get<double>(), expected[i].value, 1e-12)
            << expected[i].name;
        EXPECT_EQ(measures[i]["unit"], expected[i].unit);
    }
    // The curve peaks at 2 and never meets 5. A measure without a value prints as a dash and
    // leaves the exit code at 0.
    const auto [textExit, text, textErr] = run({"--measure", "never cross G.F 5"});
    EXPECT_EQ(textExit, 0) << textErr;
    EXPECT_NE(text.find("measures\n  top              2 N  (max G.F)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  never            -  (cross G.F)\n"), std::string::npos) << text;

    // A column that the network lacks fails the command. The place is that of the column's name
    // within the option's text, its seventh character.
    const auto [wrongExit, wrongOut, wrong] = run({"--measure", "p max G.Fx"});
    EXPECT_EQ(wrongExit, 1);
    EXPECT_NE(wrong.find("--measure 'p max G.Fx':1:7: the network has no column 'G.Fx'; the "
                         "nearest are 'G.F', 'V.F' and 'D.F'"),
              std::string::npos)
        << wrong;
    std::filesystem::remove(netlist);
}

// The drop test of the examples without its damping: the package bounces
// on the cushion as the closed form of an undamped spring says, from the
// speed of its fall, sqrt(2 g h).
TEST(Measures, TheDropTestMatchesTheUndampedClosedForm) {
    const std::string netlist = std::string(EXAMPLES_DIR) + "/drop-test.net";
    // Setting c to 0 removes the damping, without which the closed form below would not hold.
    const std::vector<std::string> arguments{kLibraryPath, netlist, "--set", "c=0", "--json"};
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    std::ostringstream out, err;
    ASSERT_EQ(host::SimulateCommand(views, out, err), 0) << err.str();
    const host::Json document = host::Json::parse(out.str());
    // These must agree with the values in the example netlist, as only c is set from here.
    const double g = 9.81, h = 0.5, m = 2.0, k = 20e3;
    // The speed at contact is about 3.132 m/s, w is 100 rad/s and the sag under the package's own
    // weight is 0.981 mm.
    const double v0 = std::sqrt(2 * g * h), w = std::sqrt(k / m), sag = m * g / k;
    std::map<std::string, double> measured;
    for (const host::Json& measure : document["measures"]) {
        // Looked up by name, so the order of the measures does not matter. A name that is absent
        // reads as 0 below, which makes its ratio 0 and fails the check.
        measured[measure["name"]] = measure["value"].get<double>();
    }
    // x(t) = -sag (1 - cos wt) - (v0 / w) sin wt: it stops where
    // tan wt = -v0 w / g, and its speed swings between -+hypot(v0, g / w).
    EXPECT_NEAR(measured["squeeze"] / -(sag + std::hypot(sag, v0 / w)), 1.0, 1e-4);
    // Dividing by the closed form makes 1e-4 a relative tolerance, whatever the unit. The minus
    // sign requires the measured force to be negative. The squeeze is about 32.3 mm, so the force
    // is near -646 N.
    EXPECT_NEAR(measured["impact"] / -(k * (sag + std::hypot(sag, v0 / w))), 1.0, 1e-4);
    // The arctangent is subtracted from pi to pick the first positive solution, about 16 ms after
    // contact.
    EXPECT_NEAR(measured["stopped"] / ((std::numbers::pi - std::atan(v0 * w / g)) / w), 1.0, 1e-4);
    EXPECT_NEAR(measured["rebound"] / std::hypot(v0, g / w), 1.0, 1e-4);
}

}  // namespace
}  // namespace rovesk::test
