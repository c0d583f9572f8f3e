// The netlist's initial values and transient line, and udm-host simulate's
// options: the analysis the command line overrides, the columns it chooses,
// the rows it records and the numbers it writes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/commands.h"
#include "host/report.h"
#include "host/simulate/columns.h"
#include "host/simulate/output.h"
#include "host/simulate/progress.h"
#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

// Returns the parser's message for a faulty text, or an empty string when the text parses. A table
// case that should fail but parses therefore shows up as a mismatch. Only NetlistError is caught,
// so an exception of another type ends the calling test. The name "t.net" is what the expected
// messages begin with.
std::string FaultOf(const std::string& text) {
    try {
        simulate::ParseNetlist(text, "t.net");
    } catch (const simulate::NetlistError& error) {
        return error.what();
    }
    return "";
}

TEST(InitialAndTransientLines, AreReadWithTheirValues) {
    const simulate::Netlist netlist = simulate::ParseNetlist(
        "initial v(a) -1,5 K.F 20m\n"  // before the elements it names
        "mass M a 1\nspring K a 0 10\nmass N b 2\nspring L a b 5\n"
        "transient 1m 2 bdf2\n",
        "t.net");
    // Two nodes are named, yet there are three entries: index 0 belongs to the inertial frame, a
    // is 1 and b is 2. The size is asserted because the lines below index the vector.
    ASSERT_EQ(netlist.initialVelocity.size(), 3u);
    EXPECT_EQ(netlist.initialVelocity[0], 0.0);
    // The comma in "-1,5" is read as a decimal separator, so the value is -1.5 and not -15.
    EXPECT_DOUBLE_EQ(netlist.initialVelocity[1], -1.5);
    EXPECT_EQ(netlist.initialVelocity[2], 0.0);
    // Elements keep the order of their lines: M is 0, K is 1, N is 2 and L is 3. The 20m given to
    // K.F reads as 20 milli, 0.02 N.
    EXPECT_DOUBLE_EQ(netlist.elements[1].initialForce, 0.02);
    // L is a spring that the initial line does not name, so its force stays at zero.
    EXPECT_EQ(netlist.elements[3].initialForce, 0.0);
    ASSERT_TRUE(netlist.analysis);
    EXPECT_EQ(netlist.analysis->step, 1e-3);
    EXPECT_EQ(netlist.analysis->stop, 2.0);
    EXPECT_EQ(netlist.analysis->method, simulate::Method::kBdf2);
    // The method is optional on a transient line. Left out, it stays empty here instead of taking
    // a default, and whoever starts the run has to choose one.
    EXPECT_FALSE(simulate::ParseNetlist("transient 1m 2\nmass M 1 1\n", "t.net").analysis->method);
}

// Places are file:line:column with both numbers counted from 1. When a line ends too early, the
// column is the one just past its last character: "initial" has 7 characters, so the fault is at
// 2:8.
TEST(InitialAndTransientLines, FaultsNameTheirPlace) {
    const struct {
        const char* netlist;
        const char* message;
    } cases[] = {
        {"mass M 1 1\ninitial\n", "t.net:2:8: expected v(NODE) or SPRING.F, but the line ends"},
        {"mass M 1 1\ninitial v(1)\n",
         "t.net:2:13: expected the initial velocity in m/s, but the line ends"},
        {"mass M 1 1\ninitial x(1) 2\n", "t.net:2:9: expected v(NODE) or SPRING.F, got 'x(1)'"},
        {"mass M 1 1\ninitial v() 2\n", "t.net:2:9: expected v(NODE) or SPRING.F, got 'v()'"},
        {"mass M 1 1\ninitial v(2) 1\n", "t.net:2:9: node '2' is in no element"},
        {"mass M 1 1\ninitial v(0) 1\n",
         "t.net:2:9: node 0 is the inertial frame: its velocity is 0"},
        {"mass M 1 1\ninitial v(1) 1 v(1) 2\n",
         "t.net:2:16: 'v(1)' is given twice, first on line 2"},
        {"mass M 1 1\ninitial M.F 1\n",
         "t.net:2:9: expected a spring before '.F', got 'M': only springs are given an initial "
         "force"},
        {"mass M 1 1\ntransient 1m\n",
         "t.net:2:13: expected the stop time in s, but the line ends"},
        {"mass M 1 1\ntransient 0 1\n", "t.net:2:11: expected the step in s above zero, got '0'"},
        {"mass M 1 1\ntransient 1m 1 rk4\n",
         "t.net:2:16: expected the method, euler or bdf2, got 'rk4'"},
        {"mass M 1 1\ntransient 1m 1 bdf2 x\n",
         "t.net:2:21: unexpected 'x': the element is complete"},
        {"transient 1m 1\nmass M 1 1\ntransient 1m 2\n",
         "t.net:3:1: a second transient line: the first is on line 1"},
    };
    // The whole message is compared, so a change of wording or of column in the parser needs its
    // row changed here too.
    for (const auto& c : cases) {
        EXPECT_EQ(FaultOf(c.netlist), c.message) << c.netlist;
    }
}

TEST(Columns, PatternsMatchWithStarAndQuestionMark) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"G*.F", "G1.F", true},
        {"G*.F", "G.F", true},
        {"G*.F", "G12.Fx", false},
        {"G*.F", "K1.F", false},
        {"v(*)", "v(top)", true},
        {"v(?)", "v(12)", false},
        {"*", "anything", true},
        {"*", "", true},
        {"", "", true},
        {"a*b*c", "abxbyc", true},
        {"a*b*c", "abxbyb", false},
        {"**x", "x", true},
        {"K1.F", "K1.F", true},
        {"K1.F", "K10.F", false},
    };
    for (const auto& c : cases) {
        // A pattern has to cover the whole name: "G*.F" refuses "G12.Fx" because of the trailing
        // x. A star may take no characters, as in "G.F", while a question mark takes exactly one,
        // so "v(?)" refuses "v(12)".
        EXPECT_EQ(simulate::MatchesPattern(c.pattern, c.name), c.matches)
            << c.pattern << " " << c.name;
    }
}

TEST(Columns, PatternsChooseInTheirOrderEachColumnOnce) {
    const std::vector<std::string> columns{"v(1)", "v(2)", "x(1)", "G1.F", "G2.F", "K.F"};
    // The result holds indices into columns, ordered by pattern first and by column within a
    // pattern. "G*.F" gives 3 and 4, "v(*)" gives 0 and 1, and the last pattern adds nothing
    // because index 3 is already chosen.
    EXPECT_EQ(simulate::ChooseColumns(columns, "G*.F,v(*),G1.F").columns,
              (std::vector<std::size_t>{3, 4, 0, 1}));
    // One pattern without a match is a fault even though "v(1)" before it matches. The fault comes
    // back in the result and is not thrown.
    EXPECT_EQ(simulate::ChooseColumns(columns, "v(1),G3.F").fault,
              "'G3.F' matches no column; the nearest are 'G1.F', 'G2.F' and 'K.F'");
    // With a single candidate the wording changes from "the nearest are" to "the nearest is".
    EXPECT_EQ(simulate::ChooseColumns({"v(1)"}, "x").fault,
              "'x' matches no column; the nearest is 'v(1)'");
    // Two commas in a row leave an empty pattern between them, which is refused and not skipped.
    EXPECT_EQ(simulate::ChooseColumns(columns, "v(1),,K.F").fault, "an empty pattern");
}

// Names, units and values are made per column, not kept: any stretch of the
// columns, whole or chosen, gives what the whole row gives there.
TEST(Columns, AnyStretchOfValuesIsTheRowsOwn) {
    const simulate::Netlist netlist = simulate::ParseNetlist(
        "mass M a 1\nspring K a b 100\ncomponent G1 $LIBRARY GND=b Nul=0\n"
        "damper D a c 2\ncomponent G2 $LIBRARY GND=c Nul=0\nforce P a 0 step 10 0\n",
        "t.net");
    simulate::Simulator simulator(netlist, kLibraryPath);
    const std::vector<std::string> columns = simulator.columns();
    ASSERT_EQ(columns.size(), simulator.columnCount());
    EXPECT_EQ(columns.back(), "G2.F");
    EXPECT_EQ(simulator.units().back(), "N");
    simulator.Run(1e-3, 5e-3);
    // The selection is out of order and has gaps, so neighbouring positions in it are not
    // neighbouring columns. A stretch copied from the full row would give wrong values. Index 7
    // needs the netlist to give at least eight columns.
    const std::vector<std::size_t> chosen{columns.size() - 1, 0, 7, columns.size() - 2, 3};
    // The full row has to come first, because Select changes what the same simulator returns from
    // then on.
    for (const bool all : {true, false}) {
        if (!all) {
            simulator.Select(chosen);
        }
        const std::vector<double> row = simulator.Values();
        ASSERT_EQ(row.size(), all ? columns.size() : chosen.size());
        // Tries each start with each length that fits. For the five chosen columns that is 5 + 4 +
        // 3 + 2 + 1 = 15 stretches.
        for (std::size_t first = 0; first < row.size(); ++first) {
            for (std::size_t count = 1; first + count <= row.size(); ++count) {
                std::vector<double> stretch(count);
                simulator.Values(first, stretch);
                // The comparison is exact, with no tolerance: a stretch must give the same doubles
                // as the whole row.
                EXPECT_TRUE(std::equal(stretch.begin(), stretch.end(),
                                       row.begin() + static_cast<std::ptrdiff_t>(first)))
                    << (all ? "all" : "chosen") << " from " << first << ", " << count;
            }
            // selectedColumn turns a position in the selection into an index among all columns.
            // Before Select it gives the position itself; afterwards position 2 stands for column
            // 7.
            EXPECT_EQ(simulator.column(simulator.selectedColumn(first)),
                      columns[all ? first : chosen[first]]);
        }
    }
}

// The CSV's numbers: the shortest text that reads back as the same double,
// whole numbers written as integers where that is the same text.
TEST(Csv, NumbersAreTheirShortestRoundTripText) {
    // The exponent form appears only where it is shorter: 1e5 is "1e+05", five characters against
    // six for "100000", while 99999 takes five as plain digits and stays that way. Negative zero
    // keeps its sign, since "0" would read back as a different bit pattern.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {10.0, "10"},
        {-3.0, "-3"},
        {99999.0, "99999"},
        {1e5, "1e+05"},
        {-1e5, "-1e+05"},
        {100000.5, "100000.5"},
        {0.1, "0.1"},
        {1e-7, "1e-07"},
        {123456789.0, "123456789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324, "5e-324"},
        {-2.5e300, "-2.5e+300"},
        {2147483648.0, "2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simulate::ShortestText(c.value), c.text) << c.text;
    }
    // Every whole number that takes the integer path gives the double's text.
    for (int i = -100'000; i <= 100'000; ++i) {
        const double value = i;
        char text[32];
        // The library's shortest form for a double is the reference. It writes no terminator, so
        // the text is cut at end.ptr. The longest such text of a double is 24 characters, which
        // fits the 32 bytes.
        const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
        ASSERT_EQ(simulate::ShortestText(value), std::string(text, end.ptr)) << i;
    }
}

// The progress line, shown at once for the test: the grid step, the time,
// the rate and the time left after a few steps, rewritten in place, and
// cleared at the end.
TEST(Progress, TheLineShowsTheRunAndIsClearedAtTheEnd) {
    std::ostringstream out;
    // A run of 100 steps to 0.1 s. The zero interval removes the wait before the line is shown, so
    // the test does not depend on how fast it runs.
    simulate::ProgressLine line(out, 100, 0.1, std::chrono::milliseconds(0));
    // Step i is reported at i milliseconds, so step 16 comes with t = 0.016 s. The 40 updates stop
    // well short of the 100 steps, which leaves time remaining to be estimated.
    for (std::size_t i = 1; i <= 40; ++i) {
        line.Update({1e-3 * static_cast<double>(i), i, true, false});
    }
    const std::string shown = out.str();
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The first text shown belongs to step 16: the earlier updates write nothing, even with a zero
    // interval.
    EXPECT_EQ(shown.rfind("\rstep 16 of 100, t = 0.016 s of 0.1 s, ", 0), 0u) << shown;
    // The rate and the time left depend on the machine, so only the words around them are checked.
    EXPECT_NE(shown.find(" steps/s, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" s left"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line, rewritten in place";
    line.Finish();
    // The output before Finish is cut off, leaving just what Finish wrote.
    const std::string cleared = out.str().substr(shown.size());
    const std::size_t width = shown.size() - shown.rfind('\r') - 1;  // of the line last shown
    // Clearing takes three parts: back to the start of the line, spaces over the text last shown,
    // and back again so that whatever is printed next starts in the first column. Too few spaces
    // would leave the end of the old text visible.
    EXPECT_EQ(cleared, "\r" + std::string(width, ' ') + "\r");
}

// Every example netlist runs by its own transient line. The quarter car
// starts from its static sag, so it rests until the bump reaches it at
// 0.5 s: the springs' preloads carry the weights exactly.
TEST(Examples, EveryExampleRunsAndTheQuarterCarRestsUntilTheBump) {
    for (const char* name : {"mass-spring-damper", "quarter-car", "sources", "light-damping",
                             "drop-test", "resonance"}) {
        SCOPED_TRACE(name);
        const simulate::Netlist netlist =
            simulate::ReadNetlistFile(std::string(EXAMPLES_DIR) + "/" + name + ".net");
        ASSERT_TRUE(netlist.analysis);
        simulate::Simulator simulator(netlist, kLibraryPath);
        const std::vector<std::string>& columns = simulator.columns();
        // For a netlist without an x(body) column the search ends at columns.size(). The callback
        // below tests for that before it indexes the values.
        const auto body = static_cast<std::size_t>(
            std::find(columns.begin(), columns.end(), "x(body)") - columns.begin());
        // The largest displacement of the body up to and including 0.5 s, and after it. Both stay
        // zero where there is no body column.
        double before = 0.0, after = 0.0;
        // Step and stop come from the netlist's own transient line, and a line that names no
        // method runs with backward Euler.
        simulator.Run({netlist.analysis->step, netlist.analysis->stop,
                       netlist.analysis->method.value_or(simulate::Method::kBackwardEuler)},
                      [&](double time, std::span<const double> values) {
                          if (body < columns.size()) {
                              double& largest = time <= 0.5 ? before : after;
                              // The magnitude is kept, so movement in either direction counts.
                              largest = std::max(largest, std::abs(values[body]));
                          }
                      });
        EXPECT_TRUE(simulator.messages().empty());
        if (std::string(name) == "quarter-car") {
            // The bound allows for rounding only. A preload that did not match the weight it
            // carries would set the body moving from the start and exceed it.
            EXPECT_LT(before, 1e-12) << "the body moves before the bump";
            EXPECT_GT(after, 0.01) << "the bump lifts the body";
        }
    }
}

// Runs the command on a netlist file; the output and errors of the run.
struct Command {
    // The tests below expect 0 for a finished run, 1 for a fault in the netlist or a warning under
    // --strict, and host::kExitUsage for a wrong command line.
    int exit;
    std::string out, err;
};

// Calls the command in process with string streams in place of standard output and standard error,
// so each can be checked separately. File puts the netlists in the scratch directory and returns
// their paths; called without text it gives just the path.
class SimulateCommandTest : public ScratchDirectoryTest {
  protected:
    Command Run(std::vector<std::string> arguments, const std::string& library = kLibraryPath) {
        // The command expects the library's path as its first argument. The vector is taken by
        // value so that it can be inserted here without changing the caller's list.
        arguments.insert(arguments.begin(), library);
        // The views point into the strings of arguments, so they are made after the insertion,
        // which may move those strings, and arguments has to outlive the call.
        const std::vector<std::string_view> views(arguments.begin(), arguments.end());
        std::ostringstream out, err;
        const int exit = host::SimulateCommand(views, out, err);
        return {exit, out.str(), err.str()};
    }
};

constexpr const char* kOscillator =
    "mass M 1 1\nspring K 1 2 100\ndamper D 1 2 2\ncomponent G $LIBRARY GND=2 Nul=0\n"
    "force P 1 0 sine 0 10 3\n";

TEST_F(SimulateCommandTest, TheTransientLineRunsAndTheCommandLineOverridesIt) {
    // 0.5 s in steps of 2 ms is 250 steps, the count expected below.
    const std::string netlist = File("a.net", std::string(kOscillator) + "transient 2m 0.5 bdf2\n");
    const Command plain = Run({netlist});
    EXPECT_EQ(plain.exit, 0) << plain.err;
    EXPECT_NE(plain.out.find("BDF2 (second order), fixed step 0.002 s"), std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("steps              250, to t = 0.5 s"), std::string::npos);

    // All three settings of the transient line are replaced, with values given both after an
    // equals sign and as a separate argument. 0.1 s in steps of 1 ms makes 100 steps.
    const Command overridden = Run({netlist, "--stop=0.1", "--method", "euler", "--step=1m"});
    EXPECT_EQ(overridden.exit, 0) << overridden.err;
    EXPECT_NE(overridden.out.find("backward Euler (first order), fixed step 0.001 s"),
              std::string::npos)
        << overridden.out;
    EXPECT_NE(overridden.out.find("steps              100, to t = 0.1 s"), std::string::npos);

    const Command quiet = Run({netlist, "--quiet"});
    EXPECT_EQ(quiet.exit, 0);
    EXPECT_EQ(quiet.out, "");
}

TEST_F(SimulateCommandTest, WrongOptionsAreUsageFaults) {
    // The netlist has no transient line, so leaving out --step or --stop is a fault and not a
    // fallback to the netlist.
    const std::string netlist = File("a.net", kOscillator);
    // The step counts are judged by their text and not by a rounded double: 123.0000000000000001
    // would round to exactly 123, yet it is refused as not whole. The bound is tight as well: 1 s
    // in steps of 1 ms takes 1000 steps, one more than the 999 allowed.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{netlist, "--stop", "1"}, "--step is missing, and the netlist has no transient line"},
        {{netlist, "--step", "1m"}, "--stop is missing, and the netlist has no transient line"},
        {{netlist, "--step", "1m", "--stop", "1", "--method", "rk4"},
         "--method expects euler or bdf2, got 'rk4'"},
        {{netlist, "--step", "1m", "--stop", "1", "--every", "0"},
         "--every expects a whole number of steps from 1, got '0', which is below 1"},
        {{netlist, "--step", "1m", "--stop", "1", "--every", "2x"},
         "--every expects a whole number of steps from 1, got '2x', which is not a number"},
        {{netlist, "--step", "1m", "--stop", "1", "--every", "2.5"},
         "--every expects a whole number of steps from 1, got '2.5', which is not a whole "
         "number"},
        {{netlist, "--step", "1m", "--stop", "1", "--max-steps", "-5"},
         "--max-steps expects a whole number of steps from 1 to 2147483647, got '-5', which is "
         "below 1"},
        {{netlist, "--step", "1m", "--stop", "1", "--max-steps", "2147483647.5"},
         "--max-steps expects a whole number of steps from 1 to 2147483647, got '2147483647.5', "
         "which is not a whole number"},
        {{netlist, "--step", "1m", "--stop", "1", "--max-steps", "2147483648"},
         "--max-steps expects a whole number of steps from 1 to 2147483647, got '2147483648', "
         "which is above 2147483647"},
        {{netlist, "--step", "1m", "--stop", "1", "--max-steps", "1e400"},
         "--max-steps expects a whole number of steps from 1 to 2147483647, got '1e400', which "
         "is out of range"},
        {{netlist, "--step", "1m", "--stop", "1", "--max-steps", "123.0000000000000001"},
         "got '123.0000000000000001', which is not a whole number"},
        {{netlist, "--step", "1m", "--stop", "1", "--max-steps", "999"},
         "takes 1000 steps, more than the bound of 999"},
        {{netlist, "--step", "1m", "--stop", "1", "--output", "v(1),Z*"},
         "--output: 'Z*' matches no column; the nearest are '"},
    };
    for (const auto& c : cases) {
        const Command command = Run(c.arguments);
        EXPECT_EQ(command.exit, host::kExitUsage) << c.message;
        // Only a part of the error output is compared, because the command writes more around the
        // message.
        EXPECT_NE(command.err.find(c.message), std::string::npos) << command.err;
    }
}

// --quiet silences the host's summary, never what a component says; --json
// gives the summary as one document, with --quiet too, and a failure as
// one with its error.
TEST_F(SimulateCommandTest, QuietKeepsTheComponentsMessagesAndJsonTellsTheWholeRun) {
    const std::string netlist =
        File("a.net", "component X $LIBRARY A=1\nforce P 1 0 2,000\ntransient 1m 3m\n");
    const std::string warning = netlist +
                                ":2: warning: '2,000' is 2: its comma is a decimal separator, not "
                                "one of thousands; for 2000 write it without the comma\n";
    // FakeLibrary(0) is the variant that breaks no rule of the contract. It still sends one
    // message, which is what --quiet must let through.
    const Command quiet = Run({netlist, "--quiet"}, FakeLibrary(0));
    EXPECT_EQ(quiet.exit, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    // The full text is compared, which fixes the order too: the netlist's warning first, then the
    // component's messages. Both go to standard error, so standard output stays empty.
    EXPECT_EQ(quiet.err, warning + "messages           1\n  X, severity 2:\n      stamped\n");

    const Command json =
        Run({netlist, "--json", "--quiet", "--output", "v(1),P.F"}, FakeLibrary(0));
    ASSERT_EQ(json.exit, 0) << json.err;
    // With --json the component's message moves into the document, and only the netlist's warning
    // remains on standard error.
    EXPECT_EQ(json.err, warning);
    const host::Json document = host::Json::parse(json.out);
    EXPECT_EQ(document["command"], "simulate");
    EXPECT_EQ(document["netlist"], netlist);
    // Node 1 is the only node besides the frame, and its velocity is the only unknown.
    EXPECT_EQ(document["unknowns"]["total"], 1);
    // Neither the transient line nor the command line names a method, so this also fixes the
    // default.
    EXPECT_EQ(document["method"]["name"], "euler");
    EXPECT_EQ(document["method"]["step"], 1e-3);
    EXPECT_EQ(document["steps"], 3);
    EXPECT_EQ(document["endTime"], 3e-3);
    EXPECT_EQ(document["newtonIterations"], 6);  // a solve, and one to see it met
    // The final values follow the order of --output. The force reads as 2 N because of its decimal
    // comma, and the fake component acts as a unit damper, so node 1 moves at 2 m/s.
    const host::Json finalValues{{{"column", "v(1)"}, {"value", 2.0}, {"unit", "m/s"}},
                                 {{"column", "P.F"}, {"value", 2.0}, {"unit", "N"}}};
    EXPECT_EQ(document["finalValues"], finalValues);
    EXPECT_EQ(document["messages"][0]["text"], "stamped");
    EXPECT_EQ(document["messages"][0]["instance"], "X");
    EXPECT_EQ(document["locks"], "balanced after every call");
    EXPECT_EQ(document["warnings"][0]["kind"], "decimal-comma");
    EXPECT_EQ(document["warnings"][0]["line"], 2);

    // The netlist itself is at fault here, so the exit code is 1 and not the one for wrong usage.
    const Command failed = Run({File("b.net", "mass M 1 x\n"), "--json"});
    EXPECT_EQ(failed.exit, 1);
    const std::string fault = File("b.net") + ":1:10: expected the mass in kg as a number, got 'x'";
    EXPECT_EQ(failed.err, fault + "\n");
    // The document carries the same text as standard error, without the line break at its end.
    EXPECT_EQ(host::Json::parse(failed.out)["error"], fault);
}

// Every slip warns on standard error and the run goes on; --strict makes
// each an error before the run starts. A clean netlist warns of nothing.
TEST_F(SimulateCommandTest, EverySlipWarnsAndFailsUnderStrict) {
    // Each case must cause exactly one warning, because the strict run below expects a count of 1.
    // The options come after the common ones, so a case can give --stop a second time.
    const struct {
        std::string netlist;
        std::vector<std::string> options;
        const char* warning;
    } slips[] = {
        {std::string(kOscillator) + "force Q 1 0 100M\n", {}, ":6: warning: '100M' is 100 milli"},
        {std::string(kOscillator) + "force Q 1 0 1,000k\n", {}, ":6: warning: '1,000k' is 1000"},
        {std::string(kOscillator) + "spring Q 1 top 5\n", {}, ":6: warning: node 'top' has one"},
        {"mass M 1 1\nforce P 1 0 1\ncomponent G $LIBRARY GND=1 Nul=2\nmass N 2 1\n",
         {},
         ":1: warning: every node is held to the frame only"},
        {"force P 1 0 1\ndamper D 1 0 1\n", {}, ": warning: the library '"},
        {std::string(kOscillator), {"--stop", "1M"}, "--stop 1M: warning: '1M' is 1 milli"},
        {"param f=3\n" + std::string(kOscillator),
         {"--set", "f=3M"},
         "--set f=3M: warning: '3M' is 3 milli"},
    };
    for (const auto& slip : slips) {
        // Each case overwrites the same file, so its two runs have to finish before the next case
        // starts.
        const std::string netlist = File("a.net", slip.netlist);
        std::vector<std::string> arguments{netlist, "--step", "1m", "--stop", "10m", "--quiet"};
        arguments.insert(arguments.end(), slip.options.begin(), slip.options.end());
        const Command warned = Run(arguments);
        // A warning alone leaves the exit code at 0, even though --quiet is given.
        EXPECT_EQ(warned.exit, 0) << warned.err;
        EXPECT_NE(warned.err.find(slip.warning), std::string::npos) << warned.err;
        arguments.push_back("--strict");
        const Command strict = Run(arguments);
        EXPECT_EQ(strict.exit, 1) << slip.warning;
        // The strict message is built from the warning: the 7 letters of "warning" give way to
        // "error", so ":6: warning: node 'top' has one" becomes ":6: error: node 'top' has one". A
        // new case must contain the word, or replace throws.
        std::string error = slip.warning;
        error.replace(error.find("warning"), 7, "error");
        EXPECT_NE(strict.err.find(error), std::string::npos) << strict.err;
        EXPECT_NE(strict.err.find("udm-host simulate: 1 warning(s), which --strict makes errors"),
                  std::string::npos)
            << strict.err;
    }
    // The same kind of run without a slip. It shows that --strict by itself neither fails a run
    // nor prints anything.
    const Command clean =
        Run({File("a.net", kOscillator), "--stop", "10m", "--step", "1m", "--strict", "--quiet"});
    EXPECT_EQ(clean.exit, 0);
    EXPECT_EQ(clean.err, "");
}

// --set gives a parameter its value for the run; one of no parameter is a
// wrong command line.
TEST_F(SimulateCommandTest, SetGivesAParameterItsValue) {
    // The velocity source drives node 1 at v while the component holds node 2, so the damper
    // passes on a force of c * v. By default v follows from c: 2 / 4 = 0.5.
    const std::string netlist = File("a.net",
                                     "param c=2 v={c/4}\nvelocity V 1 0 {v}\ndamper D 1 2 {c}\n"
                                     "component G $LIBRARY GND=2 Nul=0\ntransient 1m 2m\n");
    const Command plain = Run({netlist, "--output", "G.F", "--json"});
    ASSERT_EQ(plain.exit, 0) << plain.err;
    EXPECT_EQ(host::Json::parse(plain.out)["finalValues"][0]["value"], 1.0);  // 2 * 0.5
    // Both forms of the option are used, and "--set=c=4" is split at its first equals sign only
    // for the option itself. The 12 expected below is 4 * 3; had v still followed its own
    // expression it would be 4 / 4 = 1, and the force 4.
    const Command set = Run({netlist, "--output", "G.F", "--json", "--set=c=4", "--set", "v=3"});
    ASSERT_EQ(set.exit, 0) << set.err;
    const host::Json document = host::Json::parse(set.out);
    EXPECT_EQ(document["finalValues"][0]["value"], 12.0);
    // The document lists the values the run used, not those written in the netlist.
    EXPECT_EQ(document["parameters"], host::Json({{"c", 4.0}, {"v", 3.0}}));

    const Command unknown = Run({netlist, "--set", "cc=1"});
    // The netlist is in order and the option is not, so this is a usage fault with code 2.
    EXPECT_EQ(unknown.exit, 2);
    EXPECT_NE(unknown.err.find("udm-host simulate: " + netlist +
                               ": --set cc=1: the netlist has no parameter 'cc'; the nearest is "
                               "'c'"),
              std::string::npos)
        << unknown.err;
    EXPECT_NE(Run({netlist, "--set", "c"}).err.find("--set expects NAME=VALUE, got 'c'"),
              std::string::npos);
}

// Any text of a whole number counts steps, read exactly: 123 is 123, and a
// run of 1000 steps fits a bound of 1e3 or 1k.
TEST_F(SimulateCommandTest, WholeNumberOptionsTakeAnyTextOfAWholeNumber) {
    const std::string netlist = File("a.net", kOscillator);
    // The 123 ms case sits exactly on its bound: a step count rounded up to 124 would be refused.
    const struct {
        std::vector<std::string> options;
        const char* shown;
    } cases[] = {
        {{"--stop", "123m", "--max-steps", "123"}, "steps              123, to t = 0.123 s"},
        {{"--stop", "1", "--max-steps", "1e3"}, "steps              1000, to t = 1 s"},
        {{"--stop", "1", "--max-steps", "1k"}, "steps              1000, to t = 1 s"},
        {{"--stop", "1", "--max-steps", "2147483647"}, "steps              1000, to t = 1 s"},
        {{"--stop", "0.1", "--every", "1.5e1", "--csv", "-"}, "csv                standard"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{netlist, "--step", "1m"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Command command = Run(arguments);
        ASSERT_EQ(command.exit, 0) << command.err;
        // Both outputs are searched, because with --csv - the rows take standard output and the
        // summary goes elsewhere.
        EXPECT_NE((command.out + command.err).find(c.shown), std::string::npos)
            << command.out << command.err;
    }
    // Every 15th of 100 steps: t = 0, 15 ms, ..., 90 ms and the stop.
    const Command every = Run({netlist, "--step", "1m", "--stop", "0.1", "--every", "1.5e1",
                               "--output", "G.F", "--csv", "-"});
    // Two heading lines, the units and the names, then seven rows at multiples of 15 ms and one
    // for the stop, which is recorded although 100 is no multiple of 15.
    EXPECT_EQ(std::count(every.out.begin(), every.out.end(), '\n'), 2 + 8) << every.out;
}

// A number of the netlist is written back in the CSV as it was written.
TEST_F(SimulateCommandTest, TheCsvWritesANumberBackAsItWasWritten) {
    const std::string netlist =
        File("a.net", "force P 1 0 -3580.65\ncomponent G $LIBRARY GND=1 Nul=0\n");
    // A single step, so the file has just the row at the start and the row at 1 ms.
    const Command command =
        Run({netlist, "--step", "1m", "--stop", "1m", "--output", "P.F", "--csv", "-"});
    ASSERT_EQ(command.exit, 0) << command.err;
    // Standard output must hold the CSV and nothing else, so that it can be piped on; the
    // comparison covers all of it.
    EXPECT_EQ(command.out, "# units: s,N\ntime,P.F\n0,-3580.65\n0.001,-3580.65\n");
}

// The CSV of chosen columns at every 10th step: a line of units, the header,
// and numbers that read back as exactly the values of the run.
TEST_F(SimulateCommandTest, TheCsvHoldsTheChosenColumnsExactly) {
    const std::string netlist = File("a.net", kOscillator);
    const std::string csv = File("a.csv");
    // The stop lies half a step past 205 ms and the rows are thinned to every 10th, so the last
    // row is neither on the step grid nor on the recording interval.
    const Command command = Run({netlist, "--step", "1m", "--stop", "0.2055", "--method", "bdf2",
                                 "--output", "G*.F,x(1),v(*)", "--every", "10", "--csv", csv});
    ASSERT_EQ(command.exit, 0) << command.err;

    std::ifstream in(csv);
    std::string units, header;
    std::getline(in, units);
    std::getline(in, header);
    EXPECT_EQ(units, "# units: s,N,m,m/s,m/s");
    EXPECT_EQ(header, "time,G.F,x(1),v(1),v(2)");

    // The stop as the command line's text reads.
    const double stop =
        simulate::ParseNetlist(std::string(kOscillator) + "transient 1 0.2055\n", "t.net")
            .analysis->stop;
    // A second run with the same settings, made through the simulator directly, gives the
    // reference. The step, the stop and the method have to match the command line above, or the
    // exact comparison below fails.
    const Trace trace = Simulate(kOscillator, {1e-3, stop, simulate::Method::kBdf2});
    // The order in which the patterns choose them, which is also the order of the fields after the
    // time.
    const std::vector<std::string> columns{"G.F", "x(1)", "v(1)", "v(2)"};
    std::size_t rows = 0;
    for (std::string line; std::getline(in, line); ++rows) {
        // Rows at 0, 10 ms, ..., 200 ms and the stop at 205.5 ms.
        const std::size_t point = rows <= 20 ? 10 * rows : trace.time.size() - 1;
        std::vector<double> fields;
        // The last field has no comma after it, so the line's length serves as its end. The next
        // start is then one past that length, and the loop stops.
        for (std::size_t start = 0; start <= line.size();) {
            const std::size_t comma = std::min(line.find(',', start), line.size());
            double value = 0.0;
            const std::from_chars_result end =
                std::from_chars(line.data() + start, line.data() + comma, value);
            // The number must fill its field completely; a stray character or space would stop the
            // reading early.
            EXPECT_EQ(end.ptr, line.data() + comma) << line;
            fields.push_back(value);
            start = comma + 1;
        }
        ASSERT_EQ(fields.size(), 5u) << line;
        // Exact equality is possible because each number is written as text that reads back to the
        // same double.
        EXPECT_EQ(fields[0], trace.time[point]) << line;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(fields[i + 1], trace[columns[i]][point]) << columns[i] << " in " << line;
        }
    }
    // 21 rows from 0 to 200 ms and one for the stop.
    EXPECT_EQ(rows, 22u);
    EXPECT_NE(command.out.find("(22 rows)"), std::string::npos) << command.out;
}

}  // namespace
}  // namespace rovesk::test
