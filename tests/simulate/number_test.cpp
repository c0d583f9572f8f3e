// Numbers of netlists and of the command line: each text reads as the
// double nearest to the decimal number written, the compiler's reading of
// the same number as a literal; the family's texts and only those are
// numbers; and a whole number is told from one that only rounds to one.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/simulate/number.h"
#include "simulate_fixture.h"
#include "support/parse.h"

namespace rovesk::test {
namespace {

using simulate::NumberFault;
using simulate::ReadNumber;

// "1" and then `zeros` zeros.
std::string OneAndZeros(std::size_t zeros) {
    return "1" + std::string(zeros, '0');
}

TEST(Numbers, EachReadsAsTheNearestDoubleToTheDecimalWritten) {
    constexpr double kSmallest = std::numeric_limits<double>::denorm_min();
    const struct {
        std::string text;
        double value;
    } cases[] = {
        // The family's arithmetic misses these by an ulp.
        {"0.0475", 0.0475},
        {"-3580.65", -3580.65},
        {"123", 123.0},
        {"1.5", 1.5},
        {"0.1", 0.1},
        // Every prefix, in either case, applied exactly: 1.5m is not 1.5 * 0.001.
        {"1.5k", 1.5e3},
        {"1.5K", 1.5e3},
        {"1.5m", 1.5e-3},
        {"1.5M", 1.5e-3},
        {"3.3u", 3.3e-6},
        {"3.3U", 3.3e-6},
        {"4.7n", 4.7e-9},
        {"4.7N", 4.7e-9},
        {"0.1p", 0.1e-12},
        {"0.1P", 0.1e-12},
        {"20m", 20e-3},
        {"0.3k", 0.3e3},
        // The family's ways of writing: comma, sign after the digits, spaces,
        // a sign inside the exponent.
        {"-3,2e-4", -3.2e-4},
        {"2,5", 2.5},
        {"4-", -4.0},
        {"1-2", -12.0},
        {"+7", 7.0},
        {" 5 k ", 5e3},
        {"1e 3", 1e3},
        {"1e5-3", 1e-53},
        {"1E+3", 1e3},
        {".5", 0.5},
        {"5.", 5.0},
        // Halfway between two doubles, and just above it.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740993.000000000000000000000000000001", 9007199254740994.0},
        {"0.1000000000000000055511151231257827", 0.1},
        // The ends of the doubles: largest, smallest normal, subnormals.
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"1.7976931348623158e308", std::numeric_limits<double>::max()},
        {"1e308", 1e308},
        {"-1e308", -1e308},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"1e-310", 1e-310},
        {"1e-320", 1e-320},
        {"4.9406564584124654e-324", kSmallest},
        {"2.4703282292062328e-324", kSmallest},  // just above half of it
        {"0.0049406564584124654n", 4.9406564584124654e-12},
        // Many digits: the family's parser reads only 127 characters.
        {OneAndZeros(200) + "e-200", 1.0},
        {"0." + std::string(300, '0') + "1e301", 1.0},
        {OneAndZeros(300), 1e300},
        {std::string(130, '0') + "5", 5.0},
        {"3." + std::string(400, '3'), 10.0 / 3.0},
        // Zeros, with any exponent.
        {"0", 0.0},
        {"0e400", 0.0},
        {"0e99999999999999999999", 0.0},
        {"0.000k", 0.0},
    };
    for (const auto& c : cases) {
        const simulate::NumberReading reading = ReadNumber(c.text);
        ASSERT_TRUE(reading) << c.text;
        EXPECT_EQ(reading.value, c.value) << c.text;
        EXPECT_EQ(std::signbit(reading.value), std::signbit(c.value)) << c.text;
    }
    // A sign with no digits is the family's signed zero.
    EXPECT_TRUE(std::signbit(ReadNumber("-").value));
    EXPECT_TRUE(std::signbit(ReadNumber("-0").value));
    EXPECT_FALSE(std::signbit(ReadNumber(".").value));
    // Exactly half the smallest subnormal, all 752 digits of it, rounds to
    // even, 0, and is out of range; a 1 in a place after them rounds up.
    const std::string half =
        "2.47032822920623272088284396434110686182529901307162382212792841250337753635104375932649"
        "9181808179961898982823477228588654633283551779698981993873980053909390631503565951557022"
        "6392290858392449105184435931802849936536152500319370457678249219365623669863658480757001"
        "5857692699037063119282795585513329278343384093519780155312465972635795746227664652728272"
        "2005637400648549997709659947045402082816622623785739345073633900796776193057750674017632"
        "4673600968951340535537458516661134223766678604162159680461914467291840300530057530849048"
        "7653917113865916462395249126236538818796362393732804238910186723484976682350898633885879"
        "2562830275599565752445550725518931369083625477918694866799496832404970582102851318545139"
        "6213837722826145437693412532098591327667236328125e-324";
    EXPECT_EQ(ReadNumber(half).fault, NumberFault::kOutOfRange) << "ties to even: 0";
    EXPECT_EQ(ReadNumber(half.substr(0, half.size() - 5) + "0001e-324").value, kSmallest);
}

TEST(Numbers, TextsThatAreNoNumberOrOutOfRangeAreTold) {
    const struct {
        std::string text;
        NumberFault fault;
    } cases[] = {
        {"", NumberFault::kNotANumber},
        {"   ", NumberFault::kNotANumber},
        {"12x", NumberFault::kNotANumber},
        {"1.5k3", NumberFault::kNotANumber},
        {"5kx", NumberFault::kNotANumber},
        {"1e3k", NumberFault::kNotANumber},
        {"k", NumberFault::kNotANumber},
        {"-k", NumberFault::kNotANumber},
        {"e5", NumberFault::kNotANumber},
        {"--5", NumberFault::kNotANumber},
        {"1..2", NumberFault::kNotANumber},
        {"1,.2", NumberFault::kNotANumber},
        {"5e", NumberFault::kNotANumber},
        {"5e+", NumberFault::kNotANumber},
        {"5e3+", NumberFault::kNotANumber},
        {"1e+-3", NumberFault::kNotANumber},
        {"1e3.5", NumberFault::kNotANumber},
        {"100meg", NumberFault::kNotANumber},
        {"\t5", NumberFault::kNotANumber},
        {std::string("1\0", 2), NumberFault::kNotANumber},
        {"inf", NumberFault::kNotANumber},
        {"nan", NumberFault::kNotANumber},
        {"0x10", NumberFault::kNotANumber},
        {"q", NumberFault::kNotANumber},
        {"1e309", NumberFault::kOutOfRange},
        {"-1e309", NumberFault::kOutOfRange},
        {"1.7976931348623159e308", NumberFault::kOutOfRange},
        {"0.2k" + std::string(400, '0'), NumberFault::kNotANumber},
        {OneAndZeros(400), NumberFault::kOutOfRange},
        {"1e400", NumberFault::kOutOfRange},
        {"1e-400", NumberFault::kOutOfRange},
        {"-2.4703282292062327e-324", NumberFault::kOutOfRange},
        {"5e99999999999", NumberFault::kOutOfRange},
        {"1e-99999999999999999999999", NumberFault::kOutOfRange},
        {"0." + std::string(400, '0') + "1", NumberFault::kOutOfRange},
    };
    for (const auto& c : cases) {
        const simulate::NumberReading reading = ReadNumber(c.text);
        EXPECT_EQ(reading.fault, c.fault) << c.text;
        EXPECT_EQ(reading.value, 0.0) << c.text;
        EXPECT_FALSE(reading.whole) << c.text;
    }
}

// Whether the number written is whole, not whether its double is.
TEST(Numbers, AWholeNumberIsOneAsWritten) {
    const struct {
        std::string text;
        bool whole;
    } cases[] = {
        {"123", true},
        {"1e3", true},
        {"1.5k", true},
        {"1500e-2", true},
        {"1000m", true},
        {"0.000", true},
        {"-", true},
        {"2147483647", true},
        {"1e300", true},
        {"12.5", false},
        {"1500e-3", false},
        {"1.5m", false},
        {"100m", false},
        {"1.0001", false},
        {"1.5n", false},
        // Their doubles are whole.
        {"2147483647.0000000001", false},
        {"1." + std::string(30, '0') + "1", false},
        {"9007199254740993.5", false},
    };
    for (const auto& c : cases) {
        const simulate::NumberReading reading = ReadNumber(c.text);
        ASSERT_TRUE(reading) << c.text;
        EXPECT_EQ(reading.whole, c.whole) << c.text;
    }
}

// Whether the family's parser reads `text` within its range: with at most
// two exponent digits, a text of a few characters has a scale far inside it.
bool WithinTheFamilysRange(const std::string& text) {
    const std::size_t e = text.find_first_of("eE");
    return e == std::string::npos ||
           std::count_if(text.begin() + static_cast<std::ptrdiff_t>(e), text.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) <= 2;
}

// Every text of up to five characters that numbers are made of: each is a
// number exactly when the family's parser takes it, and then the two values
// differ by no more than the parser's rounding.
TEST(Numbers, TheFamilysTextsAndOnlyThoseAreNumbers) {
    const std::string alphabet = "01.,+-eEkMunp x";
    std::size_t texts = 1;  // of the current length
    for (std::size_t length = 0; length <= 5; ++length, texts *= alphabet.size()) {
        for (std::size_t code = 0; code < texts; ++code) {
            std::string text;
            for (std::size_t rest = code; text.size() < length; rest /= alphabet.size()) {
                text += alphabet[rest % alphabet.size()];
            }
            if (!WithinTheFamilysRange(text)) {
                continue;
            }
            const simulate::NumberReading reading = ReadNumber(text);
            const bool parsed = ParseNumber(text.c_str()) == 1;
            ASSERT_EQ(static_cast<bool>(reading), parsed) << "'" << text << "'";
            if (parsed) {
                const double family = parseResult.doubleValue;
                EXPECT_LE(std::abs(reading.value - family), 4e-16 * std::abs(family)) << text;
                EXPECT_EQ(std::signbit(reading.value), std::signbit(family)) << text;
            }
        }
    }
}

}  // namespace
}  // namespace rovesk::test
