// The command line of every udm-host command: options declared once in a
// table, given as --name value or --name=value, and the nearest known name
// for one that is not.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/nearest.h"
#include "host/options.h"

namespace rovesk::host {
namespace {

// Two swapped neighbours count as one edit, so "stpe" is 1 from "step". A swapped pair is not
// edited again afterwards: "ca" to "abc" would take 2 by a swap and an insertion between the two
// letters, but 3 is expected.
TEST(NearestNames, CountEditsAndListTheNearestFirst) {
    const struct {
        const char* a;
        const char* b;
        std::size_t distance;
    } cases[] = {
        {"", "", 0},          {"", "abc", 3},       {"step", "step", 0},
        {"stpe", "step", 1},  {"setp", "step", 1},  {"sto", "stop", 1},
        {"stopp", "stop", 1}, {"bogus", "stop", 5}, {"kitten", "sitting", 3},
        {"ca", "abc", 3},     {"v(1)", "v(2)", 1},
    };
    // The distance has to be the same in both directions, so the pairs are compared both ways
    // round.
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
        EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
    }
    const std::vector<std::string> names{"v(1)", "v(2)", "x(1)", "G1.F", "K.F"};
    EXPECT_EQ(NearestNames("v(3)", names, 2), (std::vector<std::string>{"v(1)", "v(2)"}));
    // At equal distance, in their own order.
    EXPECT_EQ(NearestNames("G.F", names, 2), (std::vector<std::string>{"G1.F", "K.F"}));
    // A limit above the number of names returns the whole list, however far the names are: "G1.F"
    // shares no character with "x" and is still listed.
    EXPECT_EQ(NearestNames("x", names, 9).size(), names.size());
    EXPECT_TRUE(NearestNames("x", std::vector<std::string>{}, 3).empty());
}

// The third field makes an operand optional: the usage shows it as [NETLIST], and a line with
// LIBRARY alone is accepted.
constexpr Operand kOperands[] = {{"LIBRARY", "the library to load"},
                                 {"NETLIST", "the network", true}};
const CommandSpec kCommand{"try", kOperands, "a command to try", "  tries options\n"};

// The command line read by a table of a value option, a repeatable one and
// a flag; what they took, and what was said.
struct Outcome {
    int exit = 0;
    std::string step;
    std::vector<std::string> sets;
    bool quiet = false;
    std::vector<std::string> operands;
    std::string out, err;
};

// The handlers capture outcome by reference and run inside ParseCommandLine, so the table must not
// be used after this function returns.
Outcome Parse(std::vector<std::string_view> arguments) {
    Outcome outcome;
    const std::vector<Option> table{
        {"step", "S", "the step",
         [&](std::string_view value) {
             outcome.step = std::string(value);
             // A handler answers with an error text, and an empty one accepts the value. The
             // refusal ends up behind "udm-host try: " with exit code 2; the step has been stored
             // by then.
             return value == "bad" ? std::string("--step refuses 'bad'") : std::string();
         }},
        {"set", "NAME=VALUE", "a parameter\non two lines",
         [&](std::string_view value) {
             // Appending keeps repeated options in the order given.
             outcome.sets.emplace_back(value);
             return std::string();
         }},
        {"quiet", "", "no summary",
         [&](std::string_view) {
             outcome.quiet = true;
             return std::string();
         }},
    };
    std::ostringstream out, err;
    const ParsedCommandLine parsed = ParseCommandLine(kCommand, table, arguments, out, err);
    outcome.exit = parsed.exitCode;
    // Without a parsed line the operands stay empty.
    if (parsed.line) {
        outcome.operands.assign(parsed.line->operands.begin(), parsed.line->operands.end());
    }
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

TEST(CommandLine, OptionsTakeTheirValuesInBothSpellings) {
    // Options may stand between operands. "--set=a=1" is split at its first '=' only, which leaves
    // "a=1" as the value, and --quiet must not swallow the --set behind it.
    const Outcome both =
        Parse({"lib", "--step", "1m", "--set=a=1", "net", "--quiet", "--set", "b={x,y}"});
    EXPECT_EQ(both.exit, 0) << both.err;
    EXPECT_EQ(both.step, "1m");
    EXPECT_EQ(both.sets, (std::vector<std::string>{"a=1", "b={x,y}"}));
    EXPECT_TRUE(both.quiet);
    EXPECT_EQ(both.operands, (std::vector<std::string>{"lib", "net"}));
    // A value may be empty, or start with a dash; after "--" all are operands.
    EXPECT_EQ(Parse({"lib", "--step="}).step, "");
    EXPECT_EQ(Parse({"lib", "--step", "-1"}).step, "-1");
    EXPECT_EQ(Parse({"lib", "--", "--quiet"}).operands,
              (std::vector<std::string>{"lib", "--quiet"}));
    EXPECT_FALSE(Parse({"lib", "--", "--quiet"}).quiet);
    // A lone dash is an operand in the first place and the value of --step in the second, so just
    // one operand remains.
    EXPECT_EQ(Parse({"-", "--step", "-"}).operands, (std::vector<std::string>{"-"}));
}

TEST(CommandLine, AWrongCommandLineSaysWhatIsWrong) {
    // Messages are matched as substrings. Those that end in "--" leave open which name is nearest;
    // those that end in a newline also fix where the message stops. In "--quite=1" the name is cut
    // at '=' before it is looked up.
    const struct {
        std::vector<std::string_view> arguments;
        const char* message;
    } cases[] = {
        {{"lib", "--bogus"}, "udm-host try: unknown option --bogus; the nearest is --"},
        {{"lib", "--stpe", "1"}, "unknown option --stpe; the nearest is --step\n"},
        {{"lib", "--quite=1"}, "unknown option --quite; the nearest is --quiet\n"},
        {{"lib", "-q"}, "unknown option -q; the nearest is --"},
        {{"lib", "--quiet=yes"}, "--quiet takes no value, got '--quiet=yes'\n"},
        {{"lib", "--step"}, "--step needs a value: --step S\n"},
        {{"lib", "--step", "bad"}, "udm-host try: --step refuses 'bad'\n"},
        {{"--quiet"}, "udm-host try: missing LIBRARY, the library to load\n"},
        {{"a", "b", "c"}, "LIBRARY and NETLIST expected, got another: 'c'\n"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Parse(c.arguments);
        EXPECT_EQ(outcome.exit, 2) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("see 'udm-host help try' for the usage"), std::string::npos);
        EXPECT_EQ(outcome.out, "");
    }
}

// --help anywhere, even beside a wrong option, prints the usage made from
// the table and takes nothing.
TEST(CommandLine, HelpPrintsTheUsageOfTheTable) {
    // The valid --step comes before -h, yet its handler must not have run: help has to be
    // recognised before values are handed out.
    const Outcome help = Parse({"--step", "1", "--bogus", "-h"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.step, "");
    // Descriptions start in column 20: two spaces, the 16 characters of "--set NAME=VALUE", the
    // widest entry, and two more. Operands and continued lines use the same column, and the -h
    // line appears without an entry in the table.
    EXPECT_EQ(help.out,
              "usage: udm-host try LIBRARY [NETLIST] [OPTIONS]\n"
              "  tries options\n"
              "\n"
              "  LIBRARY           the library to load\n"
              "  NETLIST           the network\n"
              "\n"
              "options:\n"
              "  --step S          the step\n"
              "  --set NAME=VALUE  a parameter\n"
              "                    on two lines\n"
              "  --quiet           no summary\n"
              "  -h, --help        show this text\n");
    EXPECT_EQ(Synopsis(kCommand), "try LIBRARY [NETLIST] [OPTIONS]");
}

}  // namespace
}  // namespace rovesk::host
