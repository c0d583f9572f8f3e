// Reading netlists: the format, and a clear message at the place of every
// fault.
#include <string>

#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

// The last line has no line feed and two lines end in CRLF, so the reader must accept either
// ending and the bare end of the text.
TEST(Netlist, ReadsCommentsBlanksTabsAndCrlf) {
    const simulate::Netlist netlist = simulate::ParseNetlist(
        "# a comment line\n"
        "\n"
        "mass\tM1  top 2   # trailing comment\r\n"
        "   spring K1 top 0 1.5k\r\n"
        "force P1 top 0 step -3,2e-4 20m\n"
        "component G1 ../lib/Other.so Nul=0 GND=top",  // no final line feed
        "a.net");
    // Components are kept in a list of their own, apart from the masses, springs and sources.
    ASSERT_EQ(netlist.elements.size(), 3u);
    ASSERT_EQ(netlist.components.size(), 1u);
    // Node 0 comes first, although the text names top before it; the other nodes follow.
    EXPECT_EQ(netlist.nodeNames, (std::vector<std::string>{"0", "top"}));
    EXPECT_EQ(netlist.nodeFirstSeen[1].line, 3u);
    // A tab counts as one column: mass takes 1 to 4, the tab 5, M1 6 and 7, and two blanks 8 and
    // 9.
    EXPECT_EQ(netlist.nodeFirstSeen[1].column, 10u);  // after the tab

    const simulate::Element& mass = netlist.elements[0];
    EXPECT_EQ(mass.kind, simulate::ElementKind::kMass);
    EXPECT_EQ(mass.name, "M1");
    // Nodes are stored as indices into nodeNames, so 1 is top.
    EXPECT_EQ(mass.node1, 1u);
    EXPECT_EQ(mass.parameter, 2.0);
    const simulate::Element& source = netlist.elements[2];
    EXPECT_EQ(source.waveform.shape(), simulate::Waveform::Shape::kStep);
    // The comma in -3,2e-4 is a decimal comma. The step comes at 20m, that is 0.02 s, so the times
    // 0.0201 and 0.0199 fall on either side of it, and the next break after 0 is the step itself.
    EXPECT_DOUBLE_EQ(source.waveform.At(0.0201), -3.2e-4);
    EXPECT_DOUBLE_EQ(source.waveform.NextBreak(0.0), 0.02);
    EXPECT_EQ(source.waveform.At(0.0199), 0.0);

    const simulate::ComponentLine& ground = netlist.components[0];
    // The path is kept as written, not resolved against the netlist's place.
    EXPECT_EQ(ground.library, "../lib/Other.so");
    ASSERT_EQ(ground.pins.size(), 2u);
    // Pins keep the order of the line, here Nul before GND.
    EXPECT_EQ(ground.pins[0].pin, "Nul");
    EXPECT_EQ(ground.pins[0].node, simulate::kInertialFrame);
    EXPECT_EQ(ground.pins[1].pin, "GND");
    EXPECT_EQ(ground.pins[1].node, 1u);
}

// A component's texts: as written, or quoted with blanks and '#' inside; a
// text left out stays absent, an empty one is a text.
TEST(Netlist, ReadsAComponentsTexts) {
    // Only the second '#' starts a comment, as the first stands inside quotes. Texts and pins may
    // be mixed in any order on the line.
    const simulate::Netlist netlist = simulate::ParseNetlist(
        "force P 1 0 1\n"
        "component D $LIBRARY text1=2.5k A=1 text3=\"a b # c\" B=0  # comment\n"
        "component E $LIBRARY A=1 B=0 text2=\n",
        "t.net");
    ASSERT_EQ(netlist.components.size(), 2u);
    const auto& texts = netlist.components[0].texts;
    // The index is one less than the number in the name, so text1 is at 0. The text stays text:
    // 2.5k is not turned into 2500.
    EXPECT_EQ(texts[0], "2.5k");
    EXPECT_EQ(texts[1], std::nullopt);
    EXPECT_EQ(texts[2], "a b # c");
    // The text fields are not counted as pins.
    EXPECT_EQ(netlist.components[0].pins.size(), 2u);
    // A text given as empty differs from one left out, which is nullopt.
    EXPECT_EQ(netlist.components[1].texts[1], "");
    EXPECT_EQ(netlist.components[1].texts[0], std::nullopt);
}

// Numbers are written as across the component family, and each reads as the
// double nearest to the number written (number_test.cpp has the rules).
TEST(Netlist, ReadsNumbersAsWrittenAndExactly) {
    // Both m and M mean milli, so 5M is 0.005. A minus may follow the digits, and a comma may
    // stand for the decimal point.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.5k", 1500.0}, {"20m", 0.02},      {"5M", 0.005},          {"3u", 3e-6},
        {"2,5", 2.5},     {"1e3", 1000.0},    {"4-", -4.0},           {"-3,2e-4", -3.2e-4},
        {"123", 123.0},   {"0.0475", 0.0475}, {"-3580.65", -3580.65}, {"1.5m", 1.5e-3},
    };
    for (const auto& c : cases) {
        // A constant force is used because it may be negative, while a mass must be above zero.
        const simulate::Netlist netlist =
            simulate::ParseNetlist(std::string("force P 1 0 ") + c.text + "\n", "n.net");
        // Compared exactly, without a tolerance, because each text must give the nearest double.
        EXPECT_EQ(netlist.elements[0].waveform.At(0.0), c.value) << c.text;
    }
}

// The message of the first fault, or "" when the netlist builds and runs.
std::string FaultOf(const std::string& text) {
    try {
        // Simulates a single step instead of only parsing, since some faults show only once the
        // network is built, such as an unknown or unconnected pin or a node that floats free.
        // Errors of other types are not caught and fail the test.
        Simulate(text, 1e-3, 1e-3);
    } catch (const simulate::NetlistError& error) {
        return error.what();
    }
    return "";
}

TEST(Netlist, EveryFaultNamesFileLineColumnAndWhatWasExpected) {
    // Messages are compared whole, so a change of wording must be made here too. A missing field
    // is placed one past the end of its line: "mass M1 1" has 9 characters, so the fault is at
    // column 10. Keywords are case-sensitive, which is why Mass is unknown.
    const struct {
        const char* netlist;
        const char* message;
    } cases[] = {
        {"bogus X 1 0\n",
         "test.net:1:1: unknown element 'bogus': expected mass, spring, damper, force, velocity, "
         "component, initial, transient, param or measure"},
        {"Mass M 1 1\n",
         "test.net:1:1: unknown element 'Mass': expected mass, spring, damper, force, velocity, "
         "component, initial, transient, param or measure"},
        {"# nothing here\n\n", "test.net: the netlist has no elements"},
        {"mass M1 1\n", "test.net:1:10: expected the mass in kg, but the line ends"},
        {"mass\n", "test.net:1:5: expected the mass's name, but the line ends"},
        {"mass M1 1 -2\n", "test.net:1:11: expected the mass in kg above zero, got '-2'"},
        {"mass M1 1 0\n", "test.net:1:11: expected the mass in kg above zero, got '0'"},
        {"mass M1 1 1e400\n",
         "test.net:1:11: expected the mass in kg, got '1e400': out of range, numbers other than 0 "
         "reach from 4.9e-324 to 1.797e308 in magnitude"},
        {"mass M1 0 1\n",
         "test.net:1:9: expected the mass's node other than 0: node 0 is the inertial frame"},
        {"spring K1 1 2 12x\n",
         "test.net:1:15: expected the stiffness in N/m as a number, got '12x'"},
        {"damper D1 1 2 -1\n",
         "test.net:1:15: expected the damping in N s/m of zero or more, got '-1'"},
        {"damper D1 1 2 2 3\n", "test.net:1:17: unexpected '3': the element is complete"},
        {"spring K 1 1 5\n",
         "test.net:1:12: expected the spring's second node to differ from its first, got '1' "
         "twice"},
        {"damper D 1 a-b 2\n",
         "test.net:1:12: expected the damper's second node (a node name of 1 to 259 letters, "
         "digits or '_'), got 'a-b'"},
        {"mass M 1 1\nspring M 1 0 5\n",
         "test.net:2:8: the name 'M' is taken by the element on line 1"},
        {"mass M.1 1 1\n",
         "test.net:1:6: expected the mass's name (1 to 259 letters, digits or '_'), got 'M.1'"},
        {"force P 1 0 step 10\n",
         "test.net:1:20: expected the time of the step in s, but the line ends"},
        {"force P 1 0 step 1 -1\n",
         "test.net:1:20: expected the time of the step in s of zero or more, got '-1'"},
        {"force P 1 0 ramp 10\n",
         "test.net:1:13: expected the force in N as a number or a waveform (step, pwl, sine or "
         "pulse), got 'ramp'"},
        {"velocity V 1 0\n",
         "test.net:1:15: expected the velocity in m/s (a number or a waveform), but the line "
         "ends"},
        {"component G\n",
         "test.net:1:12: expected the component's library ($LIBRARY or a path), but the line "
         "ends"},
        {"component G GND=1 Nul=0\n",
         "test.net:1:13: expected the component's library ($LIBRARY or a path) before its pins, "
         "got 'GND=1'"},
        {"component G $LIBRARY GND:1 Nul=0\n",
         "test.net:1:22: expected a pin connection PIN=NODE, got 'GND:1'"},
        {"component G $LIBRARY GND=1 GND=2\n", "test.net:1:28: pin 'GND' is connected twice"},
        {"component G $LIBRARY GND=1 Nul=\n",
         "test.net:1:32: expected the node of pin 'Nul' (a node name of 1 to 259 letters, digits "
         "or '_'), got ''"},
        {"component G $LIBRARY text1=1 GND=1 text1=2 Nul=0\n",
         "test.net:1:36: 'text1' is given twice"},
        {"component G $LIBRARY text2=\"1 k GND=1 Nul=0\n",
         "test.net:1:22: expected a closing '\"' at the end of 'text2'"},
        {"component G $LIBRARY text3=a\"b\" GND=1 Nul=0\n",
         "test.net:1:22: expected 'text3' without '\"' inside, got 'text3=a\"b\"'"},
        {"component G $LIBRARY GND=1 Null=0\n",
         "test.net:1:28: the component has no pin 'Null'; its pins are GND, Nul"},
        {"force P 1 0 1\ncomponent G $LIBRARY GND=1\n",
         "test.net:2:1: pin 'Nul' of 'G' is not connected"},
        {"force P 1 0 1\nmass M 1 1\nforce Q 2 0 1\n",
         "test.net:3:9: node '2' floats free of the frame: nothing that carries force ties it to "
         "node 0 (force 'Q' on line 3); hold it with a mass, spring, damper, velocity source or "
         "component"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FaultOf(c.netlist), c.message) << c.netlist;
    }
}

// A number of any length reads whole, to the ends of the doubles; beyond
// them, and where a field is no number, it is refused at its place.
TEST(Netlist, NumbersReadWholeAndOnlyThoseBeyondTheDoublesAreOutOfRange) {
    const std::string range =
        "out of range, numbers other than 0 reach from 4.9e-324 to 1.797e308 in magnitude";
    // The netlists are std::string, not const char*, because the first holds a NUL byte; its
    // length is given explicitly, as the constructor would otherwise stop at that byte.
    const struct {
        std::string netlist;
        std::string message;
    } cases[] = {
        {std::string("mass M 1 1\0xyz\n", 16),
         "test.net:1:11: a NUL byte: a netlist is text, and a name or number would end at it"},
        {"mass M 1 1e309\n", "test.net:1:10: expected the mass in kg, got '1e309': " + range},
        {"force P 1 0 1e-330\n",
         "test.net:1:13: expected the force in N (a number or a waveform), got '1e-330': " + range},
        {"force P 1 0 step 1 5e99999999999\n",
         "test.net:1:20: expected the time of the step in s, got '5e99999999999': " + range},
        {"spring K 1 0 1.5k3\n",
         "test.net:1:14: expected the stiffness in N/m as a number, got '1.5k3'"},
        {"spring K 1 0 100meg\n",
         "test.net:1:14: expected the stiffness in N/m as a number, got '100meg'; there is no "
         "mega prefix (M and m are milli): write 100e6 for 100 million"},
        {"spring K 1 0 1.5MEG\n",
         "got '1.5MEG'; there is no mega prefix (M and m are milli): write 1.5e6 for 1.5 million"},
        {"mass M 1 2kg\n", "got '2kg'; a number takes at most one unit prefix, and no unit"},
    };
    for (const auto& c : cases) {
        const std::string fault = FaultOf(c.netlist);
        // Only the end is compared, so a message in the table may leave out the place in front.
        EXPECT_TRUE(fault.ends_with(c.message)) << fault;
    }
    // The first two are longer than a buffer of fixed size might allow: 130 zeros before a 5, and
    // a 1 with 300 zeros that e-300 brings back to 1. The last, 1e-310, lies below the smallest
    // normal double, about 2.2e-308, and must not be refused or become 0.
    const struct {
        std::string text;
        double value;
    } reads[] = {
        {std::string(130, '0') + "5", 5.0},
        {"1" + std::string(300, '0') + "e-300", 1.0},
        {"1e308", 1e308},
        {"1e-310", 1e-310},
    };
    for (const auto& c : reads) {
        const simulate::Netlist netlist =
            simulate::ParseNetlist("mass M 1 " + c.text + "\n", "n.net");
        EXPECT_EQ(netlist.elements[0].parameter, c.value) << c.text;
    }
}

// With 100000 pins, comparing each pair would take about 5e9 steps, so the duplicate check has to
// scale. The fault must also come before the pin names are compared with the component's own, or
// p0 would be reported as unknown.
TEST(Netlist, ADuplicatePinAmongManyIsFoundAtItsPlace) {
    std::string line = "component G $LIBRARY";
    for (int pin = 0; pin < 100000; ++pin) {
        line += " p" + std::to_string(pin) + "=1";
    }
    // Taken before the duplicate is appended: the blank goes to column size + 1 and the pin's name
    // starts at size + 2.
    const std::size_t column = line.size() + 2;
    line += " p99998=2\n";
    EXPECT_EQ(FaultOf(line),
              "test.net:1:" + std::to_string(column) + ": pin 'p99998' is connected twice");
}

TEST(Netlist, ALibraryThatDoesNotLoadIsAFaultAtItsPath) {
    const std::string fault = FaultOf("component G /nonexistent/Other.so GND=1 Nul=0\n");
    // A search from position 0 that must return 0 checks only the beginning, since the rest is the
    // system's own reason and differs between platforms.
    EXPECT_EQ(fault.rfind("test.net:1:13: cannot load the component library: cannot load "
                          "'/nonexistent/Other.so'",
                          0),
              0u)
        << fault;
}

TEST(Netlist, AMissingFileIsAFaultOfTheFile) {
    try {
        // Must throw; the next line is reached only when it does not.
        simulate::ReadNetlistFile("/nonexistent/network.net");
        ADD_FAILURE() << "read a file that is not there";
    } catch (const simulate::NetlistError& error) {
        // There is no text to point into, so the message gives the file without line or column.
        EXPECT_STREQ(error.what(), "/nonexistent/network.net: cannot read the netlist file");
    }
}

TEST(Netlist, TheBuiltInExampleRuns) {
    const Trace trace = Simulate(simulate::ExampleNetlist(), 1e-3, 2.0);
    // The tight tolerance shows that this ground has settled by 2 s, while the one below gets a
    // wide margin because it still swings.
    EXPECT_NEAR(trace["G2.F"].back(), 2.0, 1e-9);  // 4 N s/m at 0.5 m/s
    EXPECT_NEAR(trace["G1.F"].back(), 10.0, 2.0);  // still ringing towards 10 N
    EXPECT_TRUE(trace.messages.empty());
}

}  // namespace
}  // namespace rovesk::test
