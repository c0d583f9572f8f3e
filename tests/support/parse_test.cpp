#include "support/parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace {

// Expected records, written out field by field.
constexpr ParseResult kBlank{0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0};
constexpr ParseResult kInvalid{1, 0, 0, 0, 0, 0, 0, 0.0f, 0.0};
constexpr ParseResult kQuit{1, 0, 1, 0, 0, 0, 0, 0.0f, 0.0};
constexpr ParseResult kHelp{1, 0, 0, 1, 0, 0, 0, 0.0f, 0.0};
constexpr ParseResult kYes{1, 0, 0, 0, 1, 0, 0, 0.0f, 0.0};
constexpr ParseResult kNo{1, 0, 0, 0, 0, 1, 0, 0.0f, 0.0};

constexpr ParseResult Valid(std::int32_t intValue, float floatValue, double doubleValue) {
    return {1, 1, 0, 0, 0, 0, intValue, floatValue, doubleValue};
}

// Every field, the values bit for bit (so -0 differs from +0).
void ExpectRecord(const ParseResult& expected, const ParseResult& actual) {
    EXPECT_EQ(expected.nonBlank, actual.nonBlank);
    EXPECT_EQ(expected.valid, actual.valid);
    EXPECT_EQ(expected.isQuit, actual.isQuit);
    EXPECT_EQ(expected.isHelp, actual.isHelp);
    EXPECT_EQ(expected.isYes, actual.isYes);
    EXPECT_EQ(expected.isNo, actual.isNo);
    EXPECT_EQ(expected.intValue, actual.intValue);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(expected.floatValue),
              std::bit_cast<std::uint32_t>(actual.floatValue))
        << "floatValue " << expected.floatValue << " expected, got " << actual.floatValue;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(expected.doubleValue),
              std::bit_cast<std::uint64_t>(actual.doubleValue))
        << std::hexfloat << "doubleValue " << expected.doubleValue << " expected, got "
        << actual.doubleValue;
}

struct TextCase {
    std::string text;
    ParseResult expected;
};

void ExpectParses(const TextCase& c) {
    SCOPED_TRACE("text <" + c.text + ">");
    ParseText(c.text.c_str());
    ExpectRecord(c.expected, parseResult);
}

TEST(ParseText, BlankTextsAndAnswers) {
    const TextCase cases[] = {
        {"", kBlank},
        {"   ", kBlank},
        {"q", kQuit},
        {"Q  ", kQuit},
        {"?", kHelp},
        {"y", kYes},
        {"Y", kYes},
        {"J", kYes},
        {"j ", kYes},
        {"n", kNo},
        {"N", kNo},
        {"yes", kInvalid},
        {"quit", kInvalid},
        {"??", kInvalid},
        {"n5", kInvalid},
        {" y", kInvalid},
        // The answer rule looks at the whole rest, beyond the scanned characters.
        {"q" + std::string(200, ' '), kQuit},
        {"q" + std::string(200, ' ') + "x", kInvalid},
    };
    for (const TextCase& c : cases) {
        ExpectParses(c);
    }
}

TEST(ParseText, Numbers) {
    const TextCase cases[] = {
        // The fraction is summed digit by digit, hence the last-place excess.
        {"123", Valid(123, 123.0f, 123.00000000000001)},
        {"1200", Valid(1200, 1200.0f, 1200.0)},
        {"10", Valid(10, 10.0f, 10.0)},
        {"007", Valid(7, 7.0f, 7.0)},
        {"1.5", Valid(0, 1.5f, 1.5000000000000002)},
        {"15e-1", Valid(1, 1.5f, 1.5000000000000002)},
        {".05", Valid(0, 0.05f, 0.05)},
        {"0,05", Valid(0, 0.05f, 0.05)},
        {"-3,2e-4", Valid(0, -0.00032f, -0.00032)},
        // Unit prefixes; M is milli, n after a digit is nano.
        {"1.5k", Valid(0, 1500.0f, 1500.0000000000002)},
        {"15e2", Valid(1500, 1500.0f, 1500.0000000000002)},
        {"5k", Valid(5000, 5000.0f, 5000.0)},
        {"5K", Valid(5000, 5000.0f, 5000.0)},
        {"5M", Valid(0, 0.005f, 0.005)},
        {"2u", Valid(0, 2e-6f, 2.0000000000000003e-06)},
        {"5n", Valid(0, 5e-9f, 5e-9)},
        {"3P", Valid(0, 3e-12f, 2.9999999999999997e-12)},
        // Spaces between the parts are skipped; the sign may follow digits.
        {"12 m", Valid(0, 0.012f, 0.012000000000000002)},
        {"12m", Valid(0, 0.012f, 0.012000000000000002)},
        {" 5 e 3 ", Valid(5000, 5000.0f, 5000.0)},
        {"5E3", Valid(5000, 5000.0f, 5000.0)},
        {"1 2", Valid(12, 12.0f, 12.000000000000002)},
        {"- 5", Valid(-5, -5.0f, -5.0)},
        {"5-", Valid(-5, -5.0f, -5.0)},
        {"1-2", Valid(-12, -12.0f, -12.000000000000002)},
        {"5 k", Valid(5000, 5000.0f, 5000.0)},
        {"5k  ", Valid(5000, 5000.0f, 5000.0)},
        // Signs and separators alone are zero; a minus makes it negative zero.
        {"-", Valid(0, -0.0f, -0.0)},
        {"-.", Valid(0, -0.0f, -0.0)},
        {"+", Valid(0, 0.0f, 0.0)},
        {".", Valid(0, 0.0f, 0.0)},
        {",", Valid(0, 0.0f, 0.0)},
        // Exponents: spaces skipped, one sign anywhere with a digit after it.
        {"5e+3", Valid(5000, 5000.0f, 5000.0)},
        {"5e3 ", Valid(5000, 5000.0f, 5000.0)},
        {"1e 3", Valid(1000, 1000.0f, 1000.0)},
        {"1e3 3", Valid(0, 1e33f, 1e33)},
        {"1e5-3", Valid(0, 0.0f, 1e-53)},
        {"1e0000000000000000000003", Valid(1000, 1000.0f, 1000.0)},
        // Both are 0.1 times 10^23. 10^23 lies halfway between two doubles and
        // rounds to the even one, and the product then rounds to 1e22 exactly.
        {"1e22", Valid(0, 1e22f, 1e22)},
        {"0.1e23", Valid(0, 1e22f, 1e22)},
        // intValue: only without a separator and within -32768 to 32767.
        {"32767", Valid(32767, 32767.0f, 32767.0)},
        {"32768", Valid(0, 32768.0f, 32768.0)},
        {"-32768", Valid(-32768, -32768.0f, -32768.0)},
        {"-32769", Valid(0, -32769.0f, -32769.0)},
        {"-32768.0", Valid(0, -32768.0f, -32768.0)},
        {"70000", Valid(0, 70000.0f, 70000.0)},
    };
    for (const TextCase& c : cases) {
        ExpectParses(c);
    }
}

TEST(ParseText, ScaleLimits) {
    const TextCase cases[] = {
        // Scales 308 and -308 are the last valid ones.
        {"1e307", Valid(0, 0.0f, 1.0000000000000001e+307)},
        {"1e-309", Valid(0, 0.0f, 1e-309)},
        {"0e308", Valid(0, 0.0f, 0.0)},
        {"1e308", kInvalid},
        {"1e-310", kInvalid},
        {"0e309", kInvalid},
        {"1e400", kInvalid},
        // Scales 38 and -37 are the last with a floatValue.
        {"1e37", Valid(0, 1e37f, 1.0000000000000001e+37)},
        {"1e-38", Valid(0, 1e-38f, 1.0000000000000001e-38)},
        {"1e38", Valid(0, 0.0f, 1e38)},
        {"1e-39", Valid(0, 0.0f, 1.0000000000000001e-39)},
        // Exponents beyond the signed 32-bit range, or whose sum with the
        // scale would overflow it.
        {"1e2147483647", kInvalid},
        {"1e-2147483648", kInvalid},
        {"1e2147483648", kInvalid},
        {"1e-2147483649", kInvalid},
        {"1e99999999999999999999999999", kInvalid},
    };
    for (const TextCase& c : cases) {
        ExpectParses(c);
    }
}

TEST(ParseText, RejectedTexts) {
    const TextCase cases[] = {
        {"--5", kInvalid},   {"1..2", kInvalid}, {"1,.2", kInvalid}, {"1.2.3", kInvalid},
        {"5kx", kInvalid},   {"1e3k", kInvalid}, {"k", kInvalid},    {"5e", kInvalid},
        {"5e ", kInvalid},   {"5e+", kInvalid},  {"5e3+", kInvalid}, {"1e-", kInvalid},
        {"1e+-3", kInvalid}, {"\t5", kInvalid},  {"5x", kInvalid},   {"e5", kInvalid},
    };
    for (const TextCase& c : cases) {
        ExpectParses(c);
    }
}

TEST(ParseText, ScanStopsAfter127Characters) {
    const std::string ones127(127, '1');
    const ParseResult ones = Valid(0, 0.0f, 1.1111111111111112e+126);
    const TextCase cases[] = {
        {std::string(127, ' ') + "5", kBlank},
        {std::string(126, ' ') + "5", Valid(5, 5.0f, 5.0)},
        {std::string(130, '1'), ones},
        {ones127 + "e5", ones},
        {ones127 + "x", ones},
        // The prefix rule reads the whole rest of the text.
        {std::string(126, '1') + "kx", kInvalid},
    };
    for (const TextCase& c : cases) {
        ExpectParses(c);
    }
}

TEST(ParseText, NullTextKeepsOnlyTheAnswerFlags) {
    ParseText("q");
    ParseText(nullptr);
    ExpectRecord(ParseResult{0, 0, 1, 0, 0, 0, 0, 0.0f, 0.0}, parseResult);

    ParseText("12");
    ParseText(nullptr);
    ExpectRecord(kBlank, parseResult);
}

TEST(ParseNumber, ReturnsValidAndLeavesTheRecordOfParseText) {
    const struct {
        const char* text;
        std::int32_t valid;
    } cases[] = {
        {"1.5k", 1}, {"-", 1},   {"0e308", 1}, {"", 0},
        {"q", 0},    {"yes", 0}, {"1e400", 0}, {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "null" : c.text);
        ParseText(c.text);
        const ParseResult afterParseText = parseResult;
        EXPECT_EQ(c.valid, ParseNumber(c.text));
        ExpectRecord(afterParseText, parseResult);
    }
}

}  // namespace
