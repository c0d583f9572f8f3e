// The grammar of expressions in braces, pinned case by case: precedence,
// the grouping of ^, a sign against a power, numbers read exactly, the
// functions, and a fault at its place for every way to fail.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "host/simulate/expression.h"

namespace rovesk::test {
namespace {

// The names are chosen to collide: m is also the milli prefix, and m2 starts with m. The
// transparent comparison lets a string_view be looked up without building a string.
const std::map<std::string, double, std::less<>> kParameters{{"k", 100.0}, {"m", 4.0}, {"m2", 2.0}};

// Evaluates a text with the parameters above. An empty optional tells the evaluator that a name is
// unknown, which it reports as a fault.
simulate::ExpressionValue Value(std::string_view text) {
    return simulate::Evaluate(text, [](std::string_view name) -> std::optional<double> {
        const auto found = kParameters.find(name);
        return found == kParameters.end() ? std::nullopt : std::optional<double>(found->second);
    });
}

TEST(Expression, ValuesFollowTheGrammar) {
    // Powers group from the right, so 2^3^2 is 2^9 = 512, while minus and division group from the
    // left, so 8/4/2 is 1. A sign applies after the power: -2^2 is -(2^2) = -4.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        // Precedence and grouping.
        {"1+2*3", 7.0},
        {"(1+2)*3", 9.0},
        {"1-2-3", -4.0},
        {"8/4/2", 1.0},
        {"2*3^2", 18.0},
        {"2^3^2", 512.0},
        {"(2^3)^2", 64.0},
        // A sign binds looser than ^, and may follow an operator.
        {"-2^2", -4.0},
        {"(-2)^2", 4.0},
        {"2^-1", 0.5},
        {"-2^-2", -0.25},
        {"2*-3", -6.0},
        {"--3", 3.0},
        {"+3", 3.0},
        {"3--2", 5.0},
        // Numbers as anywhere in a netlist, read exactly.
        {"1.5k*2", 3000.0},
        {"20m", 0.02},
        {"1M", 1e-3},
        {"3u", 3e-6},
        {"1e-3", 1e-3},
        {"2.5E+2", 250.0},
        {".5", 0.5},
        {"7.", 7.0},
        {"0.0475", 0.0475},
        {"-3580.65", -3580.65},
        {"0.1+0.2", 0.1 + 0.2},
        // Names, functions and spaces.
        {"k/m", 25.0},
        {"m2*m", 8.0},
        {"pi", std::numbers::pi},
        {"2*pi*sqrt(k/m)", 2 * std::numbers::pi * 5.0},
        {"sqrt(16)", 4.0},
        {"exp(0)", 1.0},
        {"log(exp(2))", 2.0},
        {"sin(0)+cos(0)+tan(0)", 1.0},
        {"atan(1)*4", std::numbers::pi},
        {"abs(-3)", 3.0},
        {"min(3, 1, 2)", 1.0},
        {"max(1,5)", 5.0},
        {"max(-k, -m)", -4.0},
        {" 1 +\t2 ", 3.0},
        {"sqrt (9)", 3.0},
    };
    for (const auto& c : cases) {
        const simulate::ExpressionValue value = Value(c.text);
        ASSERT_FALSE(value.fault) << c.text << ": " << value.fault->message;
        // The values are compared exactly, so a number must be read to the same double that the
        // C++ literal gives.
        EXPECT_EQ(value.value, c.value) << c.text;
    }
}

TEST(Expression, FaultsNameTheirPlace) {
    // Offsets count from 0, while positions inside a message count from 1: the bracket in "(1" is
    // at offset 0 and is called "the '(' at 1". A fault of arithmetic points at its operator, so
    // 1/0 gives 1, and a fault of a function's domain points at the function's name.
    const struct {
        const char* text;
        std::size_t offset;
        const char* message;
    } cases[] = {
        {"", 0, "expected a number, a name or '(', but the expression ends"},
        {"1+", 2, "expected a number, a name or '(', but the expression ends"},
        {"2 3", 2, "unexpected '3': expected an operator or the end"},
        {"1)", 1, "a ')' without its '('"},
        {"(1", 2, "expected ')' to close the '(' at 1"},
        {"1 # 2", 2, "unexpected '#': expected an operator or the end"},
        {"*2", 0, "expected a number, a name or '(', got '*'"},
        {"1/0", 1, "divides by zero"},
        {"1/(m-4)", 1, "divides by zero"},
        {"0^-1", 1, "zero to a negative power divides by zero"},
        {"(-8)^(1/3)", 4, "a negative number, -8, to a power that is not whole, 0.333333333"},
        {"sqrt(-1)", 0, "'sqrt' of -1, outside its domain"},
        {"log(0)", 0, "'log' of 0, outside its domain"},
        {"exp(1000)", 0, "'exp' of 1000 gives inf, beyond the doubles (1.797e308 in magnitude)"},
        {"1e308*10", 5, "the product gives inf, beyond the doubles (1.797e308 in magnitude)"},
        {"2^2000", 1, "the power gives inf, beyond the doubles (1.797e308 in magnitude)"},
        {"-1e308-1e308", 6, "the difference gives -inf, beyond the doubles"},
        {"1e400", 0, "expected a number, got '1e400': out of range"},
        {"x+1", 0, "no parameter 'x'"},
        {"2*mm", 2, "no parameter 'mm'"},
        {"foo(1)", 0,
         "no function 'foo': the functions are sqrt, exp, log, sin, cos, tan, "
         "atan, abs, min and max"},
        {"sqrt 2", 5, "expected '(' after the function 'sqrt'"},
        {"min(1)", 0, "'min' takes two arguments or more"},
        {"sqrt(1,2)", 0, "'sqrt' takes one argument, got 2"},
        {"max(1;2)", 5, "expected ',' or ')' in the arguments of 'max'"},
        {"2meg", 0,
         "'2meg' is not a number; there is no mega prefix (M and m are milli): write 2e6 for 2 "
         "million"},
        {"5ms", 0, "; a number takes at most one unit prefix, and no unit"},
        {"1.2.3", 0, "'1.2.3' is not a number"},
        {"2k5", 0, "'2k5' is not a number"},
        {"1,5", 1, "unexpected ','"},
    };
    for (const auto& c : cases) {
        const simulate::ExpressionValue value = Value(c.text);
        // The assertion comes before the fault is read, since reading an empty optional is
        // undefined.
        ASSERT_TRUE(value.fault) << c.text << " gives " << value.value;
        EXPECT_EQ(value.fault->offset, c.offset) << c.text;
        EXPECT_NE(value.fault->message.find(c.message), std::string::npos)
            << c.text << ": " << value.fault->message;
        // A faulty expression leaves the value at zero, not at a partial result.
        EXPECT_EQ(value.value, 0.0);
    }
    // The missing name is also given on its own, so a caller need not take it out of the message.
    EXPECT_EQ(Value("2*mm").fault->unknownName, "mm");
}

// However deeply a text nests, it is refused before the stack runs out.
TEST(Expression, DeepNestingIsAFaultNotACrash) {
    // Brackets, signs and powers can each nest without the others, so each needs to count towards
    // the limit. A chain of powers nests because ^ groups from the right: in 2^2^2 the second
    // power is the exponent of the first.
    for (const std::string& deep :
         {std::string(100'000, '(') + "1", std::string(100'000, '-') + "1", [] {
              std::string powers;
              for (int i = 0; i < 50'000; ++i) {
                  powers += "2^";
              }
              return powers + "1";
          }()}) {
        const simulate::ExpressionValue value = Value(deep);
        ASSERT_TRUE(value.fault);
        EXPECT_NE(value.fault->message.find("nested deeper than 100 levels"), std::string::npos)
            << value.fault->message.substr(0, 80);
    }
    // 99 brackets stay within the limit of 100, so the limit does not refuse text that is merely
    // deep.
    EXPECT_FALSE(Value(std::string(99, '(') + "1" + std::string(99, ')')).fault);
}

// The text of every number written, where the netlist looks for slips.
TEST(Expression, EveryNumberWrittenIsShown) {
    std::vector<std::pair<std::string, std::size_t>> seen;
    // Each name gets the value 1, so that k is no fault and reading goes on to the number after
    // it. The result is not used.
    simulate::Evaluate(
        "2*1M + k/1,000k", [](std::string_view) { return std::optional<double>(1.0); },
        [&](std::string_view number, std::size_t offset) { seen.emplace_back(number, offset); });
    // A number ends at the comma, so the last one shown is "1" at offset 9. The comma is a fault
    // in an expression, and nothing after it is read as a number.
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, std::size_t>>{{"2", 0}, {"1M", 2}, {"1", 9}}));
    // Functions and the constant pi are reserved alike, while an ordinary parameter name such as k
    // is not.
    EXPECT_TRUE(simulate::IsReservedName("sqrt"));
    EXPECT_TRUE(simulate::IsReservedName("pi"));
    EXPECT_FALSE(simulate::IsReservedName("k"));
}

}  // namespace
}  // namespace rovesk::test
