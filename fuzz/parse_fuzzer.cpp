// Parses arbitrary bytes (made zero-terminated) and checks the parser's
// invariants on every input; a violation aborts with a message.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "support/parse.h"
#include "support/truncation.h"

namespace {

// Longer inputs are cut to this many bytes, and the buffer holds one byte more so that the
// terminator fits even after a full-length input.
constexpr std::size_t kMaxText = 4096;
// Counts characters, so indices 0 to 126 are examined: a text of 127 spaces followed by "5" counts
// as blank here.
constexpr int kScanLimit = 127;
char text[kMaxText + 1];

void Require(bool condition, const char* invariant) {
    if (!condition) {
        std::fprintf(stderr, "parser invariant violated: %s\n", invariant);
        std::abort();
    }
}

bool OnlySpaces(const char* s) {
    for (; *s != '\0'; ++s) {
        if (*s != ' ') {
            return false;
        }
    }
    return true;
}

// A character other than a space among the characters that the scan examines.
bool NonBlankWithinScan(const char* s) {
    for (int i = 0; i < kScanLimit && s[i] != '\0'; ++i) {
        if (s[i] != ' ') {
            return true;
        }
    }
    return false;
}

bool HasSeparator(const char* s) {
    return std::strpbrk(s, ".,") != nullptr;
}

// The letter must come first and only spaces may follow it: "y  " is an answer, while " y" and
// "yes" are not. The empty text is ruled out first because strchr also finds the terminator of
// letters, and OnlySpaces would then start reading beyond the end of s.
bool IsAnswer(const char* s, const char* letters) {
    return s[0] != '\0' && std::strchr(letters, s[0]) != nullptr && OnlySpaces(s + 1);
}

// Compares bytes rather than values, so 0.0 and -0.0 count as different and a NaN equals an
// identical NaN.
bool SameRecord(const ParseResult& a, const ParseResult& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void CheckRecord(const char* s, const ParseResult& r) {
    Require(r.nonBlank == (NonBlankWithinScan(s) ? 1 : 0), "nonBlank marks a scanned non-space");
    Require(r.valid == 0 || r.valid == 1, "valid is 0 or 1");
    Require(r.nonBlank == 1 || r.valid == 0, "a blank text is never valid");

    Require(r.isQuit == (IsAnswer(s, "Qq") ? 1 : 0), "isQuit");
    Require(r.isHelp == (IsAnswer(s, "?") ? 1 : 0), "isHelp");
    Require(r.isYes == (IsAnswer(s, "JYjy") ? 1 : 0), "isYes");
    Require(r.isNo == (IsAnswer(s, "Nn") ? 1 : 0), "isNo");
    Require(r.isQuit + r.isHelp + r.isYes + r.isNo <= 1, "at most one answer flag");

    // The bits are compared because -0.0 == 0 holds for floating-point values, and a negative zero
    // must not pass for a cleared field.
    const auto floatBits = std::bit_cast<std::uint32_t>(r.floatValue);
    if (r.valid == 0) {
        Require(
            r.intValue == 0 && floatBits == 0 && std::bit_cast<std::uint64_t>(r.doubleValue) == 0,
            "a rejected or blank text has all values 0");
        return;
    }
    Require(r.isQuit + r.isHelp + r.isYes + r.isNo == 0, "a number is no answer");
    Require(std::isfinite(r.doubleValue) && std::fabs(r.doubleValue) <= 1e308,
            "doubleValue is finite, at most 1e308");
    // The range is tested before the cast, since converting a double beyond the float range is
    // undefined behaviour. A doubleValue of 1e39 takes the other branch, where only a zero float
    // is accepted.
    if (std::fabs(r.doubleValue) <= static_cast<double>(std::numeric_limits<float>::max())) {
        const float rounded = static_cast<float>(r.doubleValue);
        Require(floatBits == std::bit_cast<std::uint32_t>(rounded) || floatBits == 0,
                "floatValue is the float rounding of doubleValue, or 0");
    } else {
        Require(floatBits == 0, "floatValue is 0 beyond the float range");
    }
    Require(r.intValue >= -32768 && r.intValue <= 32767, "intValue within -32768 to 32767");
    // Truncation is compared only for texts without '.' or ',' and for floats in the 16-bit range.
    // With a floatValue of 40000 this check is skipped, and intValue is held only to the range
    // check above.
    if (!HasSeparator(s) && r.floatValue >= -32768.0f && r.floatValue <= 32767.0f) {
        Require(r.intValue == TruncateToInt32(static_cast<double>(r.floatValue)),
                "intValue is the truncation of floatValue");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) {
        size = kMaxText;
    }
    // A zero byte within the input ends the text there, for the parser's string and for the checks
    // alike.
    std::memcpy(text, data, size);
    text[size] = '\0';

    ParseText(text);
    // A copy, because each later parse writes to the same global record and the comparisons below
    // need the first result.
    const ParseResult first = parseResult;
    CheckRecord(text, first);

    ParseText(text);
    Require(SameRecord(first, parseResult), "parsing twice gives the same record");
    Require(ParseNumber(text) == first.valid, "ParseNumber agrees with valid");
    Require(SameRecord(first, parseResult), "ParseNumber leaves the record of ParseText");

    // This comes last because it clears the number fields. After "q", isQuit must still be 1 while
    // nonBlank has gone back to 0.
    ParseText(nullptr);
    const ParseResult& r = parseResult;
    Require(r.nonBlank == 0 && r.valid == 0 && r.intValue == 0 &&
                std::bit_cast<std::uint32_t>(r.floatValue) == 0 &&
                std::bit_cast<std::uint64_t>(r.doubleValue) == 0,
            "a null text clears everything but the answer flags");
    Require(r.isQuit == first.isQuit && r.isHelp == first.isHelp && r.isYes == first.isYes &&
                r.isNo == first.isNo,
            "a null text keeps the answer flags");
    return 0;
}
