// Numbers of netlists and of the command line against MPFR's reading of the
// same decimal number: random numbers of 1 to 40 digits across the whole
// range of the doubles, and numbers at and beside the midpoints between two
// doubles, written with every unit prefix, an exponent, a comma and a sign
// before or after the digits. ROVESK_SWEEP_CASES sets how many (a tenth of
// it random, a hundredth midpoints).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "host/simulate/number.h"

namespace rovesk::test {
namespace {

using simulate::NumberFault;

// The double nearest to a decimal number in standard notation, as MPFR
// rounds it once: 53 bits, the exponent range of doubles, subnormals
// rounded in place. Infinite beyond the largest double, zero below half of
// the smallest.
class MpfrReader {
  public:
    MpfrReader() {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_init2(x_, 53);
    }
    ~MpfrReader() { mpfr_clear(x_); }
    MpfrReader(const MpfrReader&) = delete;
    MpfrReader& operator=(const MpfrReader&) = delete;

    double Read(const std::string& text) {
        const int inexact = mpfr_strtofr(x_, text.c_str(), nullptr, 10, MPFR_RNDN);
        mpfr_subnormalize(x_, inexact, MPFR_RNDN);
        return mpfr_get_d(x_, MPFR_RNDN);
    }

    // The exact decimal digits of the midpoint between `value` (positive,
    // finite) and the next double up, and its exponent: 0.DIGITS times 10 to
    // the exponent.
    std::string Midpoint(double value, long& exponent) {
        // The midpoints of subnormals lie below the range of Read, and the
        // sum of the largest doubles beyond it.
        const mpfr_exp_t emin = mpfr_get_emin();
        const mpfr_exp_t emax = mpfr_get_emax();
        mpfr_set_emin(mpfr_get_emin_min());
        mpfr_set_emax(mpfr_get_emax_max());
        mpfr_t mid, up;
        mpfr_init2(mid, 64);
        mpfr_init2(up, 64);
        mpfr_set_d(mid, value, MPFR_RNDN);
        mpfr_set_d(up, std::nextafter(value, std::numeric_limits<double>::infinity()), MPFR_RNDN);
        mpfr_add(mid, mid, up, MPFR_RNDN);  // exact in 64 bits
        mpfr_div_2ui(mid, mid, 1, MPFR_RNDN);
        mpfr_exp_t e = 0;
        char* digits = mpfr_get_str(nullptr, &e, 10, 800, mid, MPFR_RNDN);  // exact
        std::string text(digits);
        mpfr_free_str(digits);
        mpfr_clear(mid);
        mpfr_clear(up);
        mpfr_set_emin(emin);
        mpfr_set_emax(emax);
        text.erase(text.find_last_not_of('0') + 1);
        exponent = e;
        return text;
    }

  private:
    mpfr_t x_;
};

// A decimal number 0.DIGITS times 10 to `exponent`, negative or not.
struct Decimal {
    std::string digits;
    long exponent;
    bool negative;
};

// The number in standard notation, for MPFR.
std::string Standard(const Decimal& d) {
    return (d.negative ? "-0." : "0.") + d.digits + "e" + std::to_string(d.exponent);
}

// The number as a netlist may write it, in the way `style` picks: a prefix
// (k, M, u, N, p) or an exponent, a point or a comma, the sign before or
// after the digits, the point anywhere among them.
std::string Written(const Decimal& d, std::uint64_t style) {
    constexpr struct {
        char letter;
        long power;
    } kPrefixes[] = {{'k', 3}, {'M', -3}, {'u', -6}, {'N', -9}, {'p', -12}};
    std::size_t pick = style % 6;
    const std::size_t point = (style / 6) % (d.digits.size() + 1);
    const char separator = (style / 64) % 2 == 0 ? '.' : ',';
    const bool signAfter = (style / 128) % 2 == 1;
    // 0.DIGITS e X = D1..Dp . Dp+1.. e (X - p)
    const long shift = d.exponent - static_cast<long>(point);
    std::string mantissa = d.digits.substr(0, point) + separator + d.digits.substr(point);
    if (pick < 5) {
        // DIGITS as a whole number, times 10 to the prefix's power and to
        // the rest, which goes as zeros or as a shift of the point, where that
        // takes a few hundred digits at most.
        const long rest = d.exponent - static_cast<long>(d.digits.size()) - kPrefixes[pick].power;
        if (rest >= 0 && rest <= 40) {
            mantissa = d.digits + std::string(static_cast<std::size_t>(rest), '0');
        } else if (rest < 0 && -rest <= 400) {
            const std::size_t places = static_cast<std::size_t>(-rest);
            const std::string padded = std::string(places, '0') + d.digits;
            mantissa = padded.substr(0, padded.size() - places) + separator +
                       padded.substr(padded.size() - places);
        } else {
            pick = 5;  // an exponent instead
        }
    }
    const std::string suffix =
        pick < 5 ? std::string(1, kPrefixes[pick].letter) : "e" + std::to_string(shift);
    if (!d.negative) {
        return mantissa + suffix;
    }
    return signAfter ? mantissa + "-" + suffix : "-" + mantissa + suffix;
}

void ExpectAsMpfrReads(MpfrReader& mpfr, const Decimal& d, std::uint64_t style) {
    const std::string written = Written(d, style);
    const double expected = mpfr.Read(Standard(d));
    const simulate::NumberReading reading = simulate::ReadNumber(written);
    if (std::isinf(expected) || expected == 0.0) {
        ASSERT_EQ(reading.fault, NumberFault::kOutOfRange) << written;
    } else {
        ASSERT_TRUE(reading) << written;
        ASSERT_EQ(reading.value, expected) << written << " is " << Standard(d);
    }
}

TEST(NumbersAgainstMpfr, RandomNumbersAcrossTheRange) {
    MpfrReader mpfr;
    std::mt19937_64 random(20240521);
    for (long i = 0; i < ROVESK_SWEEP_CASES / 10; ++i) {
        Decimal d;
        const std::size_t length = 1 + random() % 40;
        for (std::size_t k = 0; k < length; ++k) {
            d.digits += static_cast<char>('0' + (k == 0 ? 1 + random() % 9 : random() % 10));
        }
        d.exponent = static_cast<long>(random() % 680) - 340;  // beyond both ends
        d.negative = random() % 2 == 1;
        ExpectAsMpfrReads(mpfr, d, random());
    }
}

// Exactly halfway between two doubles (ties to even), and a digit above
// and below it far beyond the seventeenth; the doubles random across the
// range, subnormals included.
TEST(NumbersAgainstMpfr, NumbersAtTheMidpointsBetweenDoubles) {
    MpfrReader mpfr;
    std::mt19937_64 random(7);
    for (long i = 0; i < ROVESK_SWEEP_CASES / 100; ++i) {
        // Every eighth a subnormal, which random bits seldom give.
        const std::uint64_t bits = i % 8 == 0 ? random() % (std::uint64_t{1} << 52) : random();
        const double value = std::abs(std::bit_cast<double>(bits));
        if (!(value < std::numeric_limits<double>::max())) {
            continue;  // the largest double, an infinity or a NaN
        }
        Decimal mid{"", 0, random() % 2 == 1};
        mid.digits = mpfr.Midpoint(value, mid.exponent);
        ExpectAsMpfrReads(mpfr, mid, random());
        Decimal above = mid;
        above.digits += "0001";
        ExpectAsMpfrReads(mpfr, above, random());
        // The midpoint's last digit is not 0: one less there is below it.
        Decimal below = mid;
        --below.digits.back();
        ExpectAsMpfrReads(mpfr, below, random());
    }
}

}  // namespace
}  // namespace rovesk::test
