// Parameters and expressions in a netlist, values from the command line
// in their place, and the warnings for the usual slips: each slip warns at
// its line, once per kind and line, and a clean netlist warns of nothing.
#include <string>
#include <vector>

#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

// Parses under the fixed name "p.net", which is why the expected faults and warnings below start
// with that text. Parse errors pass through to the caller. Both it and FaultOf take the overrides
// by value and move them on, so a caller's own list stays intact.
simulate::Netlist Read(const std::string& text,
                       std::vector<simulate::ParameterOverride> sets = {}) {
    simulate::NetlistInputs inputs;
    inputs.overrides = std::move(sets);
    return simulate::ParseNetlist(text, "p.net", {}, inputs);
}

// Returns the text of the NetlistError that Read throws, or an empty string when the netlist
// parses. No expected message is empty, so a netlist that wrongly parses fails its case. An
// exception of another type isn't caught here and fails the test itself.
std::string FaultOf(const std::string& text, std::vector<simulate::ParameterOverride> sets = {}) {
    try {
        Read(text, std::move(sets));
    } catch (const simulate::NetlistError& error) {
        return error.what();
    }
    return "";
}

// Every field that holds a number takes an expression over the parameters
// before it; the command line's values replace their param lines'.
TEST(Parameters, ExpressionsStandWhereverANumberGoes) {
    // The numbers are easy to follow by hand: k/m = 16000/250 = 64, its root is 8, so f = 1/(16
    // pi), about 0.0199 Hz, and the stop time 10/f is about 503 s. The spaces in { 2 * 5 } check
    // that braces keep an expression together as one field.
    const std::string netlist =
        "param m=250 g=9.81\n"
        "param k=16k weight={m*g} f={1/(2*pi*sqrt(k/m))}\n"
        "mass M 1 {m}\n"
        "spring K 1 0 {k}\n"
        "force G 1 0 {-weight}\n"
        "force P 1 0 sine 0 { 2 * 5 } {f}\n"
        "initial K.F {-weight}\n"
        "transient {1/(100*f)} {10/f} bdf2\n";
    const simulate::Netlist plain = Read(netlist);
    // These comparisons are exact, so the expected products must round just as the netlist's
    // expressions do: weight is m*g = 2452.5, and both the force and the preload take its
    // negative.
    EXPECT_EQ(plain.elements[0].parameter, 250.0);
    EXPECT_EQ(plain.elements[1].parameter, 16000.0);
    EXPECT_EQ(plain.elements[2].waveform.At(0.0), -250.0 * 9.81);
    EXPECT_EQ(plain.elements[1].initialForce, -250.0 * 9.81);
    // Follows the order of operations of the netlist's own expression for f. The exact comparison
    // with parameters[4] depends on that, as another grouping could change the last bit.
    const double f = 1.0 / (2.0 * 3.141592653589793 * std::sqrt(16000.0 / 250.0));
    EXPECT_DOUBLE_EQ(plain.analysis->stop, 10.0 / f);
    // Parameters from both param lines share one list in the order of definition: m, g, k, weight,
    // f. The count is asserted first because index 4 is read next.
    ASSERT_EQ(plain.parameters.size(), 5u);
    EXPECT_EQ(plain.parameters[4].name, "f");
    EXPECT_EQ(plain.parameters[4].value, f);
    EXPECT_TRUE(plain.warnings.empty());

    // A value from outside changes the parameters that use it too; one may
    // be an expression over those before it.
    const simulate::Netlist set =
        Read(netlist, {{"m", "1k", "--set m=1k"}, {"weight", "{2*m}", "--set weight={2*m}"}});
    EXPECT_EQ(set.elements[0].parameter, 1000.0);
    // The replaced weight is {2*m} with the new m, 2 * 1000 = 2000, and the force negates it. Had
    // only m been replaced, the force would be -9810.
    EXPECT_EQ(set.elements[2].waveform.At(0.0), -2000.0);
    // The origin is the option's text for a replaced parameter and empty for one that keeps its
    // netlist value, such as g at index 1.
    EXPECT_EQ(set.parameters[0].origin, "--set m=1k");
    EXPECT_EQ(set.parameters[1].origin, "");
    // The last value given for a parameter holds.
    EXPECT_EQ(Read(netlist, {{"g", "1", "a"}, {"g", "2", "b"}}).parameters[1].value, 2.0);
}

TEST(Parameters, FaultsNameTheirPlaceAndTheParameter) {
    // Places are line and column, both counted from 1. A missing field is placed just past the
    // line's end: "param" has five characters, so column 6. A fault inside an expression is placed
    // at the offending character, as in {1/0}, whose slash is at column 12, but a result out of
    // range is placed at the opening brace, column 10 for {m-1}. A bad override of a known
    // parameter is placed at its param line, with the option in parentheses.
    const struct {
        const char* netlist;
        std::vector<simulate::ParameterOverride> sets;
        const char* message;
    } cases[] = {
        {"param\n", {}, "p.net:1:6: expected a parameter NAME=VALUE, but the line ends"},
        {"param m\n", {}, "p.net:1:7: expected a parameter NAME=VALUE, got 'm'"},
        {"param m=\n",
         {},
         "p.net:1:9: expected the value of parameter 'm' after '=', as a number or {expression}"},
        {"param 2x=1\n",
         {},
         "p.net:1:7: expected a parameter's name (1 to 259 letters, digits or '_', a letter or "
         "'_' first, and no function's name or pi), got '2x'"},
        {"param pi=3\n", {}, "p.net:1:7: expected a parameter's name"},
        {"param sqrt=3\n", {}, "p.net:1:7: expected a parameter's name"},
        {"param m=1\nparam m=2\n",
         {},
         "p.net:2:7: parameter 'm' is defined twice, first on line 1"},
        {"param m=1x\n",
         {},
         "p.net:1:9: expected the value of parameter 'm' as a number, got '1x'"},
        {"param a={b+1} b=2\n",
         {},
         "p.net:1:10: expected the value of parameter 'a', got '{b+1}': no parameter 'b' before "
         "its definition on line 1"},
        {"param mass=1\nmass M 1 {2*mas}\n",
         {},
         "p.net:2:13: expected the mass in kg, got '{2*mas}': no parameter 'mas'; the nearest is "
         "'mass'"},
        {"mass M 1 {x}\n", {}, "p.net:1:11: expected the mass in kg, got '{x}': no parameter 'x'"},
        {"param m=1\nmass M 1 {m*}\n",
         {},
         "p.net:2:13: expected the mass in kg, got '{m*}': expected a number, a name or '(', but "
         "the expression ends"},
        {"param m=1\nmass M 1 {m-1}\n",
         {},
         "p.net:2:10: expected the mass in kg above zero, got '{m-1}', which is 0"},
        {"mass M 1 {1/0}\n",
         {},
         "p.net:1:12: expected the mass in kg, got '{1/0}': divides by zero"},
        {"mass M 1 {1 # 2}\n",
         {},
         "p.net:1:13: expected the mass in kg, got '{1 # 2}': unexpected '#'"},
        {"mass M 1 {2\n",
         {},
         "p.net:1:12: expected the mass in kg, got '{2': expected '}' to close"},
        {"force P 1 0 step {} 1\n",
         {},
         "p.net:1:19: expected the force in N after the step, got '{}': expected a number, a name "
         "or '(', but the expression ends"},
        {"param m=1\nmass M 1 1\n",
         {{"n", "2", "--set n=2"}},
         "p.net: --set n=2: the netlist has no parameter 'n'; the nearest is 'm'"},
        {"mass M 1 1\n",
         {{"n", "2", "--set n=2"}},
         "p.net: --set n=2: the netlist has no parameter 'n', and no param line"},
        {"param m=1\nmass M 1 1\n",
         {{"m", "x", "--set m=x"}},
         "p.net:1:7: expected the value of parameter 'm' (--set m=x) as a number, got 'x'"},
        {"param m=1\nmass M 1 1\n",
         {{"m", "{1/0}", "--set m={1/0}"}},
         "p.net:1:7: expected the value of parameter 'm' (--set m={1/0}), got '{1/0}': divides by "
         "zero"},
    };
    for (const auto& c : cases) {
        const std::string fault = FaultOf(c.netlist, c.sets);
        // Only the start of the fault is compared, so a case may give a shortened message, as
        // those for pi and sqrt do. Taking substr from 0 is valid even for an empty fault.
        EXPECT_EQ(fault.substr(0, std::string(c.message).size()), c.message) << c.netlist;
    }
}

// An override of no parameter is told apart, before anything else is read.
TEST(Parameters, AnOverrideOfNoParameterIsAFaultOfTheCommandLine) {
    // The mass value x is a fault too. Getting UnknownParameterError therefore shows that the
    // override was checked before the mass line was read.
    EXPECT_THROW(Read("mass M 1 x\n", {{"m", "1", "--set m=1"}}), simulate::UnknownParameterError);
}

// Lines 1 and 2 of a netlist: a node g held to the frame, so that only the
// slip of each case warns.
const std::string kHeld = "damper Dg g 0 1\nforce Pg g 0 1\n";

TEST(Warnings, EverySlipWarnsAtItsLine) {
    // The drift case leaves kHeld out, since its damper would tie a node to the frame. In {2*3M}
    // the warning quotes the number 3M, not the whole expression.
    const struct {
        std::string netlist;
        simulate::WarningKind kind;
        std::uint32_t line;
        const char* text;
    } slips[] = {
        {kHeld + "mass M g 100M\n", simulate::WarningKind::kMilli, 3,
         "'100M' is 100 milli, 0.1: M and m are both milli, and there is no mega; for 100 "
         "million write 100e6"},
        {kHeld + "mass M g 1\nspring K g 0 1500m\n", simulate::WarningKind::kMilli, 4,
         "'1500m' is 1500 milli, 1.5: M and m are both milli"},
        {kHeld + "mass M g {2*3M}\n", simulate::WarningKind::kMilli, 3, "'3M' is 3 milli, 0.003"},
        {kHeld + "force P g 0 1,000k\n", simulate::WarningKind::kDecimalComma, 3,
         "'1,000k' is 1000: its comma is a decimal separator, not one of thousands; for 1000k "
         "write it without the comma"},
        {kHeld + "force P g 0 pwl 0 0 2,500 1\n", simulate::WarningKind::kDecimalComma, 3,
         "'2,500' is 2.5"},
        {kHeld + "mass M g 1\nspring K top 0 100\n", simulate::WarningKind::kOneConnection, 4,
         "node 'top' has one connection: nothing else is joined to it (a misspelt name?)"},
        {"mass M a 1\nspring K a b 100\nmass N b 2\nforce P b 0 10\n",
         simulate::WarningKind::kDrift, 1,
         "every node is held to the frame only through masses: nothing but inertia ties the "
         "network to node 0, so it drifts under any net force (a forgotten ground?); tie it to "
         "node 0 with a spring, damper, velocity source or component"},
    };
    for (const auto& slip : slips) {
        const simulate::Netlist netlist = Read(slip.netlist);
        // Exactly one warning is required, so a slip that also sets off another kind fails here.
        // The assertion also guards the access to element 0 below.
        ASSERT_EQ(netlist.warnings.all().size(), 1u) << slip.netlist;
        const simulate::Warning& warning = netlist.warnings.all()[0];
        EXPECT_EQ(warning.kind, slip.kind) << slip.netlist;
        EXPECT_EQ(warning.line, slip.line) << slip.netlist;
        EXPECT_EQ(warning.text.substr(0, std::string(slip.text).size()), slip.text) << warning.text;
        EXPECT_EQ(warning.Line(),
                  "p.net:" + std::to_string(slip.line) + ": warning: " + warning.text);
        // With true, the same place and text are printed as an error instead of a warning.
        EXPECT_EQ(warning.Line(true),
                  "p.net:" + std::to_string(slip.line) + ": error: " + warning.text);
    }
}

TEST(Warnings, OnePerKindAndLineAndNoneOnACleanNetlist) {
    // Reduces a netlist's warnings to pairs of kind and line, in the order they are held. The
    // comparisons below check that order as well as the contents.
    const auto kinds = [](const std::string& text,
                          std::vector<simulate::ParameterOverride> sets = {}) {
        std::vector<std::pair<simulate::WarningKind, std::uint32_t>> found;
        const simulate::Netlist netlist = Read(text, std::move(sets));
        for (const simulate::Warning& warning : netlist.warnings.all()) {
            found.emplace_back(warning.kind, warning.line);
        }
        return found;
    };
    using Found = std::vector<std::pair<simulate::WarningKind, std::uint32_t>>;
    EXPECT_EQ(kinds(kHeld + "force P g 0 pwl 0 1M 1 2M 2 1,000 3 2,000\nmass M g {1M+2M}\n"),
              (Found{{simulate::WarningKind::kMilli, 3},
                     {simulate::WarningKind::kDecimalComma, 3},
                     {simulate::WarningKind::kMilli, 4}}));
    // Milli below 1, a decimal comma before one, two or four digits, a
    // mass on a node held by a spring: none is a slip.
    EXPECT_EQ(kinds("mass M 1 20m\nspring K 1 0 1.5k\ndamper D 1 0 2,5\nforce P 1 0 "
                    "pwl 0 1,25 1 1,2500 2 -3,2e-4 3 999m\n"),
              Found{});
    // A value from outside warns at the option that gave it.
    const simulate::Netlist set =
        Read(kHeld + "param m=1\nmass M g {m}\n", {{"m", "100M", "--set m=100M"}});
    // The value is used again by {m} on the mass line, yet there is one warning, and it starts
    // with the option where a netlist's own slip would show its file and line.
    ASSERT_EQ(set.warnings.all().size(), 1u);
    EXPECT_TRUE(
        set.warnings.all()[0].Line().starts_with("--set m=100M: warning: '100M' is 100 milli, 0.1"))
        << set.warnings.all()[0].Line();
}

TEST(Warnings, ALibraryThatNoComponentLineUses) {
    const simulate::Netlist without = Read("force P 1 0 1\ndamper D 1 0 1\n");
    const std::optional<simulate::Warning> unused = simulate::UnusedLibrary(without, "lib.so");
    ASSERT_TRUE(unused);
    // This warning belongs to no single line, so its place is the netlist's name without a line
    // number.
    EXPECT_EQ(unused->Line(),
              "p.net: warning: the library 'lib.so' given on the command line is used by no "
              "component line (none names $LIBRARY)");
    // One component line naming $LIBRARY is enough for the result to be empty.
    EXPECT_FALSE(simulate::UnusedLibrary(Read("force P 1 0 1\ncomponent G $LIBRARY GND=1 Nul=0\n"),
                                         "lib.so"));
}

}  // namespace
}  // namespace rovesk::test
