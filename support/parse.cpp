#include "support/parse.h"

#include <cstdint>
#include <cstring>

#include "support/exact_math.h"
#include "support/truncation.h"

namespace {

// The record behind parseResult. constinit: zero at load without any code
// running, and a build error should it ever need dynamic initialisation.
constinit ParseResult result{};

constexpr int kScanLimit = 127;          // characters the number scan examines
constexpr std::int64_t kMaxScale = 308;  // decimal scale limits of a number
constexpr std::int64_t kMinScale = -308;
constexpr std::int64_t kMaxFloatScale = 38;  // scales that get a floatValue
constexpr std::int64_t kMinFloatScale = -37;

// What the scan has read of a number: fraction · 10^scale, where the fraction
// is 0.d1d2d3... with d1 the first significant digit.
struct NumberScan {
    int digitCount = 0;  // significant digits so far
    double fraction = 0.0;
    int scale = 0;
    std::int32_t exponent = 0;  // from E/e or a unit prefix
    bool digitSeen = false;
    bool separatorSeen = false;
    bool leadingSeparator = false;  // the separator came before the first significant digit
    bool signSeen = false;
    bool negative = false;
};

// 10^k, correctly rounded, for the scales a number can have: computed on
// first use and kept, since the digit loop needs one per digit. 0.0 marks a
// power not yet computed (no power of ten in range is 0). Written only by
// ParseText, which is not reentrant.
constinit double powersOfTen[2 * kMaxScale + 1] = {};

static_assert(kScanLimit <= kMaxScale, "digit counts index the same table");

double PowerOfTen(std::int64_t k) {
    double& power = powersOfTen[k - kMinScale];
    if (power == 0.0) {
        power = ExactPowerOfTen(static_cast<std::int32_t>(k));
    }
    return power;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int DigitValue(char c) {
    return c - '0';
}

// E/e (an exponent follows) or a unit prefix letter.
bool IsSuffixLetter(char c) {
    return c != '\0' && std::strchr("EPNUMKepnumk", c) != nullptr;
}

// The power of ten of a unit prefix letter (any suffix letter but E/e).
std::int32_t PrefixPower(char c) {
    switch (c) {
        case 'K':
        case 'k':
            return 3;
        case 'M':
        case 'm':
            return -3;
        case 'U':
        case 'u':
            return -6;
        case 'N':
        case 'n':
            return -9;
        default:
            return -12;  // P, p
    }
}

bool OnlySpaces(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ') {
            return false;
        }
    }
    return true;
}

// Reads the exponent after E/e, up to the terminating zero: spaces are
// skipped; digits and at most one sign, with a digit after the sign and at
// least one digit in all. False for anything else and for a value that does
// not fit a signed 32-bit integer.
bool ReadExponent(const char* text, std::int32_t& exponent) {
    constexpr std::int64_t kLargestMagnitude = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;  // kept at most kLargestMagnitude + 1: never overflows
    bool signSeen = false;
    bool negative = false;
    bool digitSinceSign = false;
    for (; *text != '\0'; ++text) {
        const char c = *text;
        if (c == ' ') {
            continue;
        }
        if (IsDigit(c)) {
            if (magnitude <= kLargestMagnitude) {
                magnitude = magnitude * 10 + DigitValue(c);
            }
            digitSinceSign = true;
        } else if ((c == '+' || c == '-') && !signSeen) {
            signSeen = true;
            negative = c == '-';
            digitSinceSign = false;
        } else {
            return false;
        }
    }
    if (!digitSinceSign || magnitude > kLargestMagnitude ||
        (magnitude == kLargestMagnitude && !negative)) {
        return false;
    }
    exponent = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

// The suffix letter and everything after it. False when the text is invalid.
bool ReadSuffix(char letter, const char* rest, NumberScan& scan) {
    if (letter == 'E' || letter == 'e') {
        return ReadExponent(rest, scan.exponent);
    }
    scan.exponent = PrefixPower(letter);
    return OnlySpaces(rest);
}

// The answer flags come from the first character alone, whatever it is.
void SetAnswerFlags(ParseResult& r, char first) {
    r.isQuit = first == 'Q' || first == 'q';
    r.isHelp = first == '?';
    r.isYes = first == 'J' || first == 'Y' || first == 'j' || first == 'y';
    r.isNo = first == 'N' || first == 'n';
}

// Scans the first kScanLimit characters (and, from a suffix letter on, the
// rest of the text). Sets nonBlank; clears the answer flags when a non-space
// follows the character that makes the text no number. False when the text
// is invalid.
bool ScanNumber(const char* text, ParseResult& r, NumberScan& scan) {
    for (int i = 0; i < kScanLimit; ++i) {
        const char c = text[i];
        if (c == ' ') {
            continue;
        }
        if (c == '\0') {
            return true;
        }
        r.nonBlank = 1;
        if (scan.digitSeen && IsSuffixLetter(c)) {
            return ReadSuffix(c, text + i + 1, scan);
        }
        if (IsDigit(c)) {
            scan.digitSeen = true;
            if (c == '0' && scan.digitCount == 0) {  // a leading zero
                if (scan.leadingSeparator) {
                    --scan.scale;
                }
            } else {
                ++scan.digitCount;
                if (c != '0') {
                    scan.fraction +=
                        static_cast<double>(DigitValue(c)) / PowerOfTen(scan.digitCount);
                }
            }
        } else if (c == '.' || c == ',') {
            if (scan.separatorSeen) {
                return false;
            }
            scan.separatorSeen = true;
            if (scan.digitCount > 0) {
                scan.scale = scan.digitCount;
            } else {
                scan.leadingSeparator = true;
            }
        } else if (c == '+' || c == '-') {
            if (scan.signSeen) {
                return false;
            }
            scan.signSeen = true;
            scan.negative = c == '-';
        } else {
            const bool anyAnswer = r.isQuit != 0 || r.isHelp != 0 || r.isYes != 0 || r.isNo != 0;
            if (anyAnswer && !OnlySpaces(text + i + 1)) {
                r.isQuit = r.isHelp = r.isYes = r.isNo = 0;
            }
            return false;
        }
    }
    return true;  // the scan limit ends the text
}

}  // namespace

constinit const ParseResult& parseResult = result;

void ParseText(const char* text) {
    ParseResult& r = result;
    r.nonBlank = 0;
    r.valid = 0;
    r.intValue = 0;
    r.floatValue = 0.0f;
    r.doubleValue = 0.0;
    if (text == nullptr) {
        return;
    }
    SetAnswerFlags(r, text[0]);

    // The three values are written only once the text has proved a number, so
    // every early return below leaves them at 0, as a rejected text needs.
    NumberScan scan;
    if (!ScanNumber(text, r, scan) || r.nonBlank == 0) {
        return;
    }
    if (!scan.separatorSeen) {
        scan.scale = scan.digitCount;
    }
    const std::int64_t scale = std::int64_t{scan.scale} + scan.exponent;
    if (scale < kMinScale || scale > kMaxScale) {
        return;
    }
    double number = scan.fraction * PowerOfTen(scale);
    if (scan.negative) {
        number = -number;
    }
    r.doubleValue = number;
    if (scale >= kMinFloatScale && scale <= kMaxFloatScale) {
        r.floatValue = static_cast<float>(number);  // at most 1e38: within float range
    }
    if (!scan.separatorSeen && r.floatValue <= 32767.0f && r.floatValue >= -32768.0f) {
        r.intValue = TruncateToInt32(static_cast<double>(r.floatValue));
    }
    r.valid = 1;
}

std::int32_t ParseNumber(const char* text) {
    ParseText(text);
    return parseResult.valid != 0 ? 1 : 0;
}
