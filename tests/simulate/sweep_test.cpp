// Sweeps: their values, the product of several, the file of each run, and
// the command itself, run as udm-host runs it, each run in a worker
// process: a mass-spring-damper's resonance against its closed form, a
// failing run among others, and the faults of a wrong sweep.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "host/report.h"
#include "host/simulate/output.h"
#include "host/simulate/sweep.h"
#include "platform/child_process.h"
#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

// For a sweep that should be accepted. A refused text records its fault as a failure and returns
// an empty vector, so the missing axis is not read and the caller's size check stops the test.
std::vector<double> Values(const std::string& text) {
    std::vector<simulate::Warning> warnings;
    const simulate::SweepReading reading = simulate::ReadSweep(text, warnings);
    EXPECT_TRUE(reading.axis) << reading.fault;
    return reading.axis ? reading.axis->values : std::vector<double>{};
}

std::string FaultOf(const std::string& text) {
    std::vector<simulate::Warning> warnings;
    return simulate::ReadSweep(text, warnings).fault;
}

TEST(Sweep, ValuesAreListedOrSpacedWithTheirEndsExact) {
    // Suffixes scale a value: 1.5k is 1500 and 20m is 0.02. COUNT includes both ends, so 0:1:5
    // takes four steps of 0.25, and 1:1k:4:log three steps by a factor of 10. A count of 1 leaves
    // the start alone.
    const struct {
        const char* text;
        std::vector<double> values;
    } cases[] = {
        {"f=1", {1.0}},
        {"f=3,1.5k,-2,20m", {3.0, 1500.0, -2.0, 0.02}},
        {"f=0:1:5", {0.0, 0.25, 0.5, 0.75, 1.0}},
        {"f=2:-2:3", {2.0, 0.0, -2.0}},
        {"f=7:9:1", {7.0}},
        {"f=1:1k:4:log", {1.0, 10.0, 100.0, 1000.0}},
        {"f=0.1:0.3:3", {0.1, 0.2, 0.3}},
        {"f=-1e308:1e308:3", {-1e308, 0.0, 1e308}},  // no difference of the ends overflows
    };
    for (const auto& c : cases) {
        const std::vector<double> values = Values(c.text);
        ASSERT_EQ(values.size(), c.values.size()) << c.text;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The tolerance is relative, 1e-13 for the value 100, and shrinks to zero where 0 is
            // expected, so a zero in the middle of a range must come out exactly.
            EXPECT_NEAR(values[i], c.values[i], 1e-15 * std::abs(c.values[i])) << c.text;
        }
        // The ends must be equal without tolerance: a stop reached by adding up steps could miss
        // the written number in its last place.
        EXPECT_EQ(values.front(), c.values.front()) << c.text;
        EXPECT_EQ(values.back(), c.values.back()) << c.text;
    }
    const struct {
        const char* text;
        const char* fault;
    } faults[] = {
        {"f", "--sweep expects NAME=V1,V2,... or NAME=START:STOP:COUNT[:log], got 'f'"},
        {"=1,2", "--sweep expects NAME=V1,V2,..."},
        {"f=1,,2", "--sweep f=1,,2: expected a value as a number, got ''"},
        {"f=1,x", "--sweep f=1,x: expected a value as a number, got 'x'"},
        {"f=1:2", "--sweep f=1:2: expected START:STOP:COUNT or START:STOP:COUNT:log"},
        {"f=1:2:3:lin", "--sweep f=1:2:3:lin: expected START:STOP:COUNT or"},
        {"f=1:2:2.5",
         "--sweep f=1:2:2.5: expected a whole count of values from 1 to 10000000, "
         "got '2.5'"},
        {"f=1:2:0",
         "--sweep f=1:2:0: expected a whole count of values from 1 to 10000000, got '0'"},
        {"f=1:2:2e7",
         "--sweep f=1:2:2e7: expected a whole count of values from 1 to 10000000, got '2e7'"},
        {"f=0:10:3:log",
         "--sweep f=0:10:3:log: a logarithmic sweep needs a start and a stop above 0"},
        {"f=1:1e400:3", "--sweep f=1:1e400:3: expected the stop, got '1e400': out of range"},
    };
    for (const auto& c : faults) {
        const std::string fault = FaultOf(c.text);
        // Cuts the fault to the length of the expected text, so a row may hold just the beginning
        // of a message.
        EXPECT_EQ(fault.substr(0, std::string(c.fault).size()), c.fault) << fault;
    }
    // Unlike the helpers above, this keeps the warnings. M reads as milli, not mega, and both
    // values use it, hence two warnings.
    std::vector<simulate::Warning> warnings;
    simulate::ReadSweep("f=1M,2M", warnings);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].Line().substr(0, 36), "--sweep f=1M,2M: warning: '1M' is 1 ");
}

TEST(Sweep, TheProductVariesTheFirstSweepSlowestAndNamesEachRunsFile) {
    const std::vector<simulate::SweepAxis> axes{{"a", {1, 2}, "a=1,2"}, {"b", {10, 20, 30}, ""}};
    EXPECT_EQ(simulate::RunCount(axes), 6u);
    const std::vector<std::vector<double>> runs{{1, 10}, {1, 20}, {1, 30},
                                                {2, 10}, {2, 20}, {2, 30}};
    // Runs count from 0 here and the last sweep moves fastest. With three values of b, run 4 takes
    // a at index 4 / 3 = 1 and b at index 4 % 3 = 1, which is {2, 20}.
    for (std::size_t run = 0; run < runs.size(); ++run) {
        EXPECT_EQ(simulate::RunValues(axes, run), runs[run]) << run;
    }
    // The name is filled from the values passed in, which need not lie on the axes: neither 0.1
    // nor 2e5 does. A placeholder may be repeated.
    EXPECT_EQ(simulate::RunFileName("out/{b}-{a}-{b}.csv", axes, std::vector<double>{0.1, 2e5}),
              "out/2e+05-0.1-2e+05.csv");
    EXPECT_EQ(simulate::PatternFault("run-{a}-{b}.csv", axes), "");
    // Without {b}, the runs {1, 10}, {1, 20} and {1, 30} would all write run-1.csv.
    EXPECT_EQ(simulate::PatternFault("run-{a}.csv", axes),
              "--csv 'run-{a}.csv' would give two runs one file: with a sweep, the name holds "
              "every swept parameter, {b} too");
    // 5000 times 5000 is 25 million runs, above the 10000000 that the command accepts, so there is
    // no count to return although either axis alone is within the limit.
    const std::vector<simulate::SweepAxis> huge{{"a", std::vector<double>(5000), ""},
                                                {"b", std::vector<double>(5000), ""}};
    EXPECT_FALSE(simulate::RunCount(huge));
}

// udm-host itself, for the sweep starts it once per run.
struct Output {
    int exit = 0;
    std::string text;
};

// Takes the arguments by value because it puts the subcommand and the library path in front of
// them. A child that did not exit is recorded as a failure, yet its output is still returned and
// the caller's own checks follow.
Output UdmHost(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"simulate", kLibraryPath});
    const platform::ChildResult child = platform::RunChild(UDM_HOST_PATH, arguments, 600.0);
    EXPECT_TRUE(child.exited) << child.how << "\n" << child.output;
    // Lines as the program wrote them, without the carriage returns that
    // Windows adds.
    std::string text = child.output;
    std::erase(text, '\r');
    return {child.exitCode, text};
}

using SweepCommandTest = ScratchDirectoryTest;

// A mass on a spring and a damper, driven by a sine force, held by the
// ground: the amplitude of every run in steady state against the closed
// form F0 / sqrt((k - m w^2)^2 + (c w)^2), and the peak, which the sweep
// takes at the resonance w_n sqrt(1 - 2 zeta^2), against F0 / (c w_d).
TEST_F(SweepCommandTest, AResonanceSweepMeasuresTheClosedFormsPeak) {
    // In numbers: w_n is 31.42 rad/s, k is 986.96 and c is 3.1416; the resonance lies at 5
    // sqrt(0.995) = 4.9875 Hz, slightly below fn.
    const double m = 1.0, fn = 5.0, zeta = 0.05, force = 10.0;
    const double wn = 2 * std::numbers::pi * fn;
    const double k = m * wn * wn, c = 2 * zeta * m * wn;
    const double resonance = fn * std::sqrt(1 - 2 * zeta * zeta);
    // The transient decays as exp(-zeta wn t): by 6 s to 1e-4 of itself.
    const std::string netlist =
        File("resonance.net", "param f=1 k=" + simulate::ShortestText(k) +
                                  " c=" + simulate::ShortestText(c) +
                                  "\nmass M 1 1\nspring K 1 2 {k}\ndamper D 1 2 {c}\n"
                                  "component G $LIBRARY GND=2 Nul=0\n"
                                  "force P 1 0 sine 0 10 {f}\ntransient 1m 7 bdf2\n"
                                  "measure amplitude max x(1) from 6\n");
    const std::vector<double> frequencies{3.0, 4.5, 4.9, resonance, 5.1, 5.5, 7.0};
    std::string list = "f=";
    for (const double f : frequencies) {
        list += (list.size() > 2 ? "," : "") + simulate::ShortestText(f);
    }
    const Output sweep = UdmHost({netlist, "--sweep", list, "--jobs", "4", "--json"});
    ASSERT_EQ(sweep.exit, 0) << sweep.text;
    // The table, and after it the summary line of standard error.
    const std::size_t start = sweep.text.find('{');
    // Cuts from the first opening brace to the last closing one, both included, which drops the
    // summary line. This holds as long as no brace stands outside the table.
    const host::Json table =
        host::Json::parse(sweep.text.substr(start, sweep.text.rfind('}') + 1 - start));
    const host::Json& runs = table["runs"];
    ASSERT_EQ(runs.size(), frequencies.size());
    std::size_t peak = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const double f = runs[i]["parameters"]["f"].get<double>();
        // Equality needs the shortest text of a double to read back as that same double, through
        // the command line and the JSON; the resonance, with its many digits, puts that to the
        // test.
        EXPECT_EQ(f, frequencies[i]);
        const double w = 2 * std::numbers::pi * f;
        // At 3 Hz, w is 18.85, k - m w^2 is 631.7 and c w is 59.2, which gives 10 / 634.4 =
        // 0.01576.
        const double closed = force / std::hypot(k - m * w * w, c * w);
        const double measured = runs[i]["measures"]["amplitude"].get<double>();
        EXPECT_NEAR(measured / closed, 1.0, 5e-3) << "at " << f << " Hz";
        peak = measured > runs[peak]["measures"]["amplitude"].get<double>() ? i : peak;
    }
    EXPECT_EQ(frequencies[peak], resonance);
    const double closedPeak = force / (c * wn * std::sqrt(1 - zeta * zeta));
    EXPECT_NEAR(runs[peak]["measures"]["amplitude"].get<double>() / closedPeak, 1.0, 5e-3);
    EXPECT_EQ(table["summary"]["failed"], 0);
    EXPECT_EQ(table["summary"]["jobs"], 4);
}

// A run that fails is a row with its error, and the others go on; each
// run writes its own CSV; the table reads back in the order of the runs.
TEST_F(SweepCommandTest, AFailingRunIsARowAndEveryRunHasItsFile) {
    // The ground carries the force that the damper passes on, whatever
    // its damping: the force itself.
    const std::string netlist = File("a.net",
                                     "param c=1 v=1\nforce P 1 0 {v}\ndamper D 1 2 {c}\n"
                                     "component G $LIBRARY GND=2 Nul=0\ntransient 1m 10m\n"
                                     "measure end final G.F\n");
    const std::string pattern = (directory_ / "run-{c}-{v}.csv").string();
    // Four runs share three jobs, so they may end out of order while the table must not. With
    // --quiet the output has no summary line, and the whole text can be compared.
    const Output sweep = UdmHost({netlist, "--sweep=c=1,-1", "--sweep", "v=2:4:2", "--csv", pattern,
                                  "--output", "G.F", "--jobs=3", "--quiet"});
    EXPECT_EQ(sweep.exit, 1) << sweep.text;
    const std::string fault = netlist +
                              ":3:14: expected the damping in N s/m of zero or more, got '{c}', "
                              "which is -1";
    // Runs are numbered from 1 here. The units row has a field for each of the five columns, with
    // N for the measure alone. A failed run leaves its measure empty, and its error is quoted
    // because it holds commas.
    EXPECT_EQ(sweep.text,
              "# units: ,,,N,\n"
              "run,c,v,end,error\n"
              "1,1,2,2,\n"
              "2,1,4,4,\n"
              "3,-1,2,,\"" +
                  fault +
                  "\"\n"
                  "4,-1,4,,\"" +
                  fault + "\"\n");
    // These are the two runs with c=1. The units line has to be read first to reach the header.
    for (const char* file : {"run-1-2.csv", "run-1-4.csv"}) {
        std::ifstream csv(directory_ / file);
        std::string units, header;
        std::getline(csv, units);
        std::getline(csv, header);
        EXPECT_EQ(header, "time,G.F") << file;
    }
    // The first dash belongs to the pattern and the second is the minus sign of c=-1; a failed run
    // must leave no file.
    EXPECT_FALSE(std::filesystem::exists(directory_ / "run--1-2.csv"));
}

// A large network's report, every column's final value in it, runs to
// megabytes; the sweep reads it whole.
TEST_F(SweepCommandTest, ALargeNetworksRunsReportTheirMeasures) {
    std::string text =
        "param v=1\ncomponent G $LIBRARY GND=n0 Nul=0\ntransient 1m 2m\n"
        "measure last final D16000.F\n";
    // The bound is inclusive so that D16000, the element measured above, exists. Each damper joins
    // its own node to node 0 beside a force v, and so carries v: 1 in the first run, 2 in the
    // second.
    for (int i = 0; i <= 16000; ++i) {
        const std::string n = std::to_string(i);
        text += "damper D" + n + " n" + n + " 0 1\nforce P" + n + " n" + n + " 0 {v}\n";
    }
    const Output sweep = UdmHost({File("large.net", text), "--sweep", "v=1,2", "--quiet"});
    EXPECT_EQ(sweep.exit, 0) << sweep.text.substr(0, 2000);
    EXPECT_EQ(sweep.text, "# units: ,,N,\nrun,v,last,error\n1,1,1,\n2,2,2,\n");
}

TEST_F(SweepCommandTest, AWrongSweepIsAFaultOfTheCommandLine) {
    const std::string netlist = File("a.net",
                                     "param f=1 g=2\nforce P 1 0 {f}\ndamper D 1 2 1\n"
                                     "component G $LIBRARY GND=2 Nul=0\ntransient 1m 2m\n");
    // Two rows end with 1: a measure of a column that the network lacks, and a warning that
    // --strict turns into an error. The other refusals end with 2. A count of 5k is 5000, so
    // sweeping f and g together asks for 25 million runs.
    const struct {
        std::vector<std::string> options;
        int exit;
        const char* message;
    } cases[] = {
        {{"--sweep", "ff=1,2"},
         2,
         "--sweep ff=1,2: the netlist has no parameter 'ff'; the nearest is 'f'"},
        {{"--sweep", "f=1,2", "--sweep", "f=3"}, 2, "--sweep f=3: parameter 'f' is swept twice"},
        {{"--sweep", "f=1,2", "--set", "f=3"},
         2,
         "--sweep f=1,2: parameter 'f' is given by --set f=3 too"},
        {{"--sweep", "f=1,2", "--csv", "-"},
         2,
         "--csv - would write every run of a sweep to standard output"},
        {{"--sweep", "f=1,2", "--csv", "run.csv"}, 2, "--csv 'run.csv' would give two runs one"},
        {{"--sweep", "f=1:2:5k", "--sweep", "g=1:2:5k"},
         2,
         "the sweep makes more than 10000000 runs; spread it over several commands"},
        {{"--sweep", "f=1,2", "--output", "Q*"}, 2, "--output: 'Q*' matches no column"},
        {{"--sweep", "f=1,2", "--measure", "a max Q.F"},
         1,
         "--measure 'a max Q.F':1:7: the network has no column 'Q.F'"},
        {{"--sweep", "f=1M,2", "--strict"}, 1, "--sweep f=1M,2: error: '1M' is 1 milli"},
        {{"--sweep", "f=1,2", "--jobs", "0"},
         2,
         "--jobs expects a whole number of processes from 1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{netlist};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Output sweep = UdmHost(arguments);
        EXPECT_EQ(sweep.exit, c.exit) << sweep.text;
        EXPECT_NE(sweep.text.find(c.message), std::string::npos) << sweep.text;
        // "run," opens the header of the table, as in the tests above, so its absence shows that
        // the command stopped before writing results.
        EXPECT_EQ(sweep.text.find("run,"), std::string::npos) << "no run started";
    }
}

}  // namespace
}  // namespace rovesk::test
