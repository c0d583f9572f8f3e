#include "host/simulate/number.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

#include "host/simulate/text.h"

namespace rovesk::simulate {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The unit prefixes, each letter in either case, and their powers of ten.
constexpr struct {
    char upper, lower;
    int power;
} kPrefixes[] = {{'K', 'k', 3}, {'M', 'm', -3}, {'U', 'u', -6}, {'N', 'n', -9}, {'P', 'p', -12}};

// The power of ten of a unit prefix; nothing for another character.
std::optional<int> PrefixPower(char c) {
    for (const auto& prefix : kPrefixes) {
        if (c == prefix.upper || c == prefix.lower) {
            return prefix.power;
        }
    }
    return std::nullopt;
}

// Beyond this magnitude an exponent only takes the number further out of
// range (or keeps a zero zero), so its value stops growing there.
constexpr std::int64_t kExponentBound = 100'000'000'000'000'000;

// A number as written, in the form that std::from_chars reads exactly:
// [-]digits[.digits]e[-]digits.
struct Decimal {
    std::string text;
    bool nonZero = false;  // a digit other than 0 is written
    // The decimal place of the last such digit, counted after the point
    // (-2 for the 5 of 1500, 2 for that of 1.25), and the exponent, which
    // shifts it: the number is whole when the exponent reaches the place.
    std::int64_t lastPlace = 0;
    std::int64_t exponent = 0;

    bool Whole() const noexcept { return !nonZero || exponent >= lastPlace; }
};

// The exponent after E or e: digits with at most one sign among them and a
// digit after it, spaces left aside; appended to `decimal` (its digits in
// their order, with the sign before them).
bool ScanExponent(std::string_view text, Decimal& decimal) {
    std::string digits;
    bool sign = false;
    bool negative = false;
    bool digitAfterSign = false;
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        if (IsDigit(c)) {
            digits += c;
            digitAfterSign = true;
            if (decimal.exponent < kExponentBound) {
                decimal.exponent = 10 * decimal.exponent + (c - '0');
            }
        } else if ((c == '+' || c == '-') && !sign) {
            sign = true;
            negative = c == '-';
            digitAfterSign = false;
        } else {
            return false;
        }
    }
    if (negative) {
        decimal.text += '-';
        decimal.exponent = -decimal.exponent;
    }
    decimal.text += digits;
    return digitAfterSign;
}

// `token` read by the rules of number.h; nothing when it is not a number.
std::optional<Decimal> Scan(std::string_view token) {
    Decimal decimal;
    std::string mantissa;
    bool written = false;  // a character other than a space
    bool separator = false;
    bool sign = false;
    bool negative = false;
    std::int64_t digits = 0;
    std::int64_t digitsBeforeSeparator = 0;
    std::int64_t lastNonZero = 0;  // its position among the digits, from 1
    std::size_t i = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c == ' ') {
            continue;
        }
        written = true;
        if (digits > 0 && (c == 'E' || c == 'e' || PrefixPower(c))) {
            break;
        }
        if (IsDigit(c)) {
            mantissa += c;
            ++digits;
            if (c != '0') {
                lastNonZero = digits;
            }
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
            digitsBeforeSeparator = digits;
            mantissa += '.';
        } else if ((c == '+' || c == '-') && !sign) {
            sign = true;
            negative = c == '-';
        } else {
            return std::nullopt;
        }
    }
    if (!written) {
        return std::nullopt;
    }
    if (!separator) {
        digitsBeforeSeparator = digits;
    }
    decimal.nonZero = lastNonZero > 0;
    decimal.lastPlace = lastNonZero - digitsBeforeSeparator;
    if (negative) {
        decimal.text += '-';
    }
    decimal.text += digits > 0 ? mantissa : "0";
    decimal.text += 'e';
    if (i == token.size()) {
        decimal.text += '0';
        return decimal;
    }
    const std::string_view rest = token.substr(i + 1);
    if (const std::optional<int> power = PrefixPower(token[i])) {
        if (rest.find_first_not_of(' ') != std::string_view::npos) {
            return std::nullopt;
        }
        decimal.text += std::to_string(*power);
        decimal.exponent = *power;
        return decimal;
    }
    if (!ScanExponent(rest, decimal)) {
        return std::nullopt;
    }
    return decimal;
}

}  // namespace

NumberReading ReadNumber(std::string_view token) {
    const std::optional<Decimal> decimal = Scan(token);
    if (!decimal) {
        return {0.0, NumberFault::kNotANumber};
    }
    const std::string& text = decimal->text;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        return {0.0, NumberFault::kOutOfRange};
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        return {0.0, NumberFault::kNotANumber};
    }
    return {value, NumberFault::kNone, decimal->Whole()};
}

std::string NumberFaultText(const NumberReading& reading, std::string_view token) {
    switch (reading.fault) {
        case NumberFault::kNone:
            break;
        case NumberFault::kNotANumber:
            return " as a number, got " + Quoted(token) + SuffixWordHint(token);
        case NumberFault::kOutOfRange:
            return ", got " + Quoted(token) +
                   ": out of range, numbers other than 0 reach from 4.9e-324 to 1.797e308 in "
                   "magnitude";
    }
    return {};
}

std::string SuffixWordHint(std::string_view token) {
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto word = std::find_if(token.begin(), token.end(), isLetter);
    const std::string_view number(token.begin(), word);
    const std::string_view rest(word, token.end());
    if (rest.size() < 2 || !std::all_of(rest.begin(), rest.end(), isLetter) ||
        std::none_of(number.begin(), number.end(), IsDigit) || !ReadNumber(number)) {
        return "";
    }
    std::string lower(rest.substr(0, 3));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (lower == "meg") {
        return "; there is no mega prefix (M and m are milli): write " + std::string(number) +
               "e6 for " + std::string(number) + " million";
    }
    return "; a number takes at most one unit prefix, and no unit";
}

}  // namespace rovesk::simulate
