// The exact mathematical functions against MPFR: on random arguments across
// the whole range and on arguments whose value lies extremely close to a
// midpoint between two doubles, every result must be MPFR's correctly rounded
// one, bit for bit. ROVESK_SWEEP_CASES sets the number of random arguments
// per sweep (a million in the native build, fewer under the sanitizers).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/exact_math.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// MPFR's value rounded once to a double: 53 bits, the exponent range of
// doubles, subnormals rounded in place.
class Mpfr {
  public:
    Mpfr() {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_init2(x_, 53);
        mpfr_init2(y_, 53);
        mpfr_init2(r_, 53);
    }
    ~Mpfr() {
        mpfr_clear(x_);
        mpfr_clear(y_);
        mpfr_clear(r_);
    }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;

    double Unary(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        const int inexact = f(r_, x_, MPFR_RNDN);
        mpfr_subnormalize(r_, inexact, MPFR_RNDN);
        return mpfr_get_d(r_, MPFR_RNDN);
    }
    double Pow(double x, double y) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        mpfr_set_d(y_, y, MPFR_RNDN);
        const int inexact = mpfr_pow(r_, x_, y_, MPFR_RNDN);
        mpfr_subnormalize(r_, inexact, MPFR_RNDN);
        return mpfr_get_d(r_, MPFR_RNDN);
    }

  private:
    mpfr_t x_;
    mpfr_t y_;
    mpfr_t r_;
};

bool SameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Collects the arguments whose result differs from MPFR's and reports the
// first few with both results.
class Mismatches {
  public:
    explicit Mismatches(std::string function) : function_(std::move(function)) {}
    void Check(double actual, double expected, double x, double y = kNaN) {
        ++checked_;
        if (SameDouble(actual, expected)) {
            return;
        }
        if (++count_ <= 10) {
            report_ << std::hexfloat << "  " << function_ << "(" << x;
            if (!std::isnan(y)) {
                report_ << ", " << y;
            }
            report_ << ") = " << actual << ", correctly rounded " << expected << "\n";
        }
    }
    ~Mismatches() {
        EXPECT_EQ(0, count_) << count_ << " of " << checked_ << " results not correctly rounded:\n"
                             << report_.str();
    }
    Mismatches(const Mismatches&) = delete;
    Mismatches& operator=(const Mismatches&) = delete;

  private:
    std::string function_;
    long long checked_ = 0;
    long long count_ = 0;
    std::ostringstream report_;
};

constexpr long long kCases = ROVESK_SWEEP_CASES;

double Uniform(std::mt19937_64& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

// A double with random bits between the two bit patterns (both of one sign):
// every binade equally often.
double RandomBits(std::mt19937_64& random, double low, double high) {
    const auto a = std::bit_cast<std::uint64_t>(low);
    const auto b = std::bit_cast<std::uint64_t>(high);
    return std::bit_cast<double>(std::uniform_int_distribution<std::uint64_t>(a, b)(random));
}

// x and its neighbours up to `steps` doubles away on each side.
void WithNeighbours(std::vector<double>& out, double x, int steps) {
    double below = x;
    double above = x;
    out.push_back(x);
    for (int i = 0; i < steps; ++i) {
        below = std::nextafter(below, -kInf);
        above = std::nextafter(above, kInf);
        out.push_back(below);
        out.push_back(above);
    }
}

using Unary = double (*)(double);

void SweepUnary(const std::string& name, Unary exact,
                int (*reference)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t),
                const std::vector<double>& arguments) {
    Mpfr mpfr;
    Mismatches mismatches(name);
    for (const double x : arguments) {
        mismatches.Check(exact(x), mpfr.Unary(reference, x), x);
    }
}

std::vector<double> RandomArguments(std::uint64_t seed,
                                    const std::function<double(std::mt19937_64&)>& draw) {
    std::mt19937_64 random(seed);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(kCases));
    for (long long i = 0; i < kCases; ++i) {
        out.push_back(draw(random));
    }
    return out;
}

// ---------------------------------------------------------------------------
// exp

TEST(ExactExpAgainstMpfr, RandomArguments) {
    SweepUnary("ExactExp", ExactExp, mpfr_exp, RandomArguments(1, [](std::mt19937_64& r) {
                   switch (r() % 4) {
                       case 0:
                           return Uniform(r, -746.0, 710.0);
                       case 1:
                           return Uniform(r, -1.0, 1.0);
                       case 2:
                           return Uniform(r, -746.0, -708.0);  // subnormal results
                       default:
                           return (r() & 1 ? -1.0 : 1.0) * RandomBits(r, 0x1p-70, 746.0);
                   }
               }));
}

// e^x = 1 + x + x^2/2 + ... lies within x^2/2 of the midpoint 1 + x when x is
// an odd multiple of 2^-53 (and 1 - x/2... below 1): the hardest of all.
// Near the ends of the range, and e^x near the midpoints of the doubles
// around e^k.
TEST(ExactExpAgainstMpfr, HardArguments) {
    std::vector<double> arguments;
    for (int j = 1; j < 400; j += 2) {
        for (const int scale : {-53, -54, -55, -52}) {
            WithNeighbours(arguments, std::ldexp(j, scale), 2);
            WithNeighbours(arguments, -std::ldexp(j, scale), 2);
        }
    }
    for (const double edge :
         {709.782712893384, -708.3964185322641, -744.4400719213812, -745.1332191019411,
          -745.1332191019412, 0x1p-60, -0x1p-60, 0x1p-54, -0x1p-54}) {
        WithNeighbours(arguments, edge, 50);
    }
    // x = log of a midpoint, rounded: e^x within |x| 2^-53 of the midpoint.
    std::mt19937_64 random(2);
    for (int i = 0; i < 20000; ++i) {
        const double d = RandomBits(random, 0x1p-1000, 0x1p1000);
        const double midpoint = d + 0.5 * (std::nextafter(d, kInf) - d);  // rounds; near enough
        WithNeighbours(arguments, std::log(midpoint), 1);
    }
    SweepUnary("ExactExp", ExactExp, mpfr_exp, arguments);
}

// ---------------------------------------------------------------------------
// log

TEST(ExactLogAgainstMpfr, RandomArguments) {
    SweepUnary("ExactLog", ExactLog, mpfr_log, RandomArguments(3, [](std::mt19937_64& r) {
                   switch (r() % 5) {
                       case 0:
                           return RandomBits(r, 0x1p-1074, std::numeric_limits<double>::max());
                       case 1:
                           return Uniform(r, 0.5, 2.0);
                       case 2:
                           return Uniform(r, 1.0 - 0x1p-8, 1.0 + 0x1p-7);
                       case 3:  // every binade of the distance from 1
                           return (r() & 1 ? 1.0 : -0.5) * RandomBits(r, 0x1p-60, 0x1p-8) + 1.0;
                       default:
                           return RandomBits(r, 0x1p-1074, 0x1p-1022);  // subnormals
                   }
               }));
}

// log(1 + u) = u - u^2/2 + u^3/3: for u = j 2^-52 with j = 2^q o (o odd,
// 2^q <= o < 2^(q+1)), u^2/2 is an odd number of half ulps of u, so the value
// lies within u^3/3 of a midpoint. Likewise below 1, and the logarithms of
// doubles near e^m for midpoints m.
TEST(ExactLogAgainstMpfr, HardArguments) {
    std::vector<double> arguments;
    for (int q = 0; q <= 12; ++q) {
        for (int o = (1 << q) | 1; o < (2 << q) && o < (1 << q) + 64; o += 2) {
            const double u = std::ldexp(static_cast<double>(o) * std::ldexp(1.0, q), -52);
            WithNeighbours(arguments, 1.0 + u, 1);
            WithNeighbours(arguments, 1.0 - u / 2.0, 1);
        }
    }
    for (const double edge :
         {0x1p-1074, 0x1p-1022, std::numeric_limits<double>::max(), 1.0, 0.6875, 1.375, 2.0, 0.5}) {
        WithNeighbours(arguments, edge, 50);
    }
    std::mt19937_64 random(4);
    for (int i = 0; i < 20000; ++i) {
        const double m = Uniform(random, -740.0, 709.0);
        const double midpoint = m + 0.5 * (std::nextafter(m, kInf) - m);
        WithNeighbours(arguments, std::exp(midpoint), 1);
    }
    SweepUnary("ExactLog", ExactLog, mpfr_log, arguments);
}

// ---------------------------------------------------------------------------
// sinh

TEST(ExactSinhAgainstMpfr, RandomArguments) {
    SweepUnary("ExactSinh", ExactSinh, mpfr_sinh, RandomArguments(5, [](std::mt19937_64& r) {
                   const double sign = r() & 1 ? -1.0 : 1.0;
                   switch (r() % 3) {
                       case 0:
                           return Uniform(r, -711.0, 711.0);
                       case 1:
                           return sign * Uniform(r, 0.0, 1.0);
                       default:
                           return sign * RandomBits(r, 0x1p-30, 711.0);
                   }
               }));
}

// sinh(x) = x + x^3/6 + ...: near every x where x^3/6 crosses an odd number
// of half ulps of x, some double lies extremely close to a midpoint. Also the
// ends of each branch and of the range.
TEST(ExactSinhAgainstMpfr, HardArguments) {
    std::vector<double> arguments;
    for (int e = -26; e <= -16; ++e) {
        // x = M 2^e, x^3/6 = M^3 2^(2e+52)/6 ulps of x (M in [1, 2)).
        const double ulpsPerCube = std::ldexp(1.0, 2 * e + 52) / 6.0;
        for (double half = 0.5; half < 8.0 * ulpsPerCube && half < 400.0; half += 1.0) {
            const double m = std::cbrt(half / ulpsPerCube);
            if (m >= 1.0 && m < 2.0) {
                WithNeighbours(arguments, std::ldexp(m, e), 3);
                WithNeighbours(arguments, -std::ldexp(m, e), 3);
            }
        }
    }
    for (const double edge : {0x1p-26, 0.0625, 38.0, 710.4758600739439, 710.475860073944}) {
        WithNeighbours(arguments, edge, 50);
        WithNeighbours(arguments, -edge, 50);
    }
    SweepUnary("ExactSinh", ExactSinh, mpfr_sinh, arguments);
}

// ---------------------------------------------------------------------------
// pow

void SweepPow(const std::vector<std::pair<double, double>>& arguments) {
    Mpfr mpfr;
    Mismatches mismatches("ExactPow");
    for (const auto& [x, y] : arguments) {
        mismatches.Check(ExactPow(x, y), mpfr.Pow(x, y), x, y);
    }
}

TEST(ExactPowAgainstMpfr, RandomArguments) {
    std::mt19937_64 random(6);
    std::vector<std::pair<double, double>> arguments;
    for (long long i = 0; i < kCases; ++i) {
        const double x = random() % 8 == 0
                             ? Uniform(random, 0.9, 1.1)
                             : RandomBits(random, 0x1p-1074, std::numeric_limits<double>::max());
        double y = 0.0;
        switch (random() % 4) {
            case 0:  // results over the whole range, under- and overflow included
                y = Uniform(random, -760.0, 730.0) / std::log(x);
                break;
            case 1:
                y = Uniform(random, -4.0, 4.0);
                break;
            case 2:  // integers, with negative bases
                y = std::round(Uniform(random, -40.0, 40.0));
                arguments.emplace_back(-x, y);
                break;
            default:
                y = (random() & 1 ? -1.0 : 1.0) * RandomBits(random, 0x1p-80, 0x1p70);
                break;
        }
        arguments.emplace_back(x, y);
    }
    SweepPow(arguments);
}

// Powers whose value is a double or a midpoint (odd m^2 with 54 bits, cubes,
// roots of perfect squares and fourth powers, powers of two and of ten),
// their neighbours, which lie extremely close to one, and results at the
// ends of the range.
TEST(ExactPowAgainstMpfr, HardArguments) {
    std::vector<std::pair<double, double>> arguments;
    const auto around = [&arguments](double x, double y) {
        std::vector<double> xs;
        WithNeighbours(xs, x, 2);
        for (const double v : xs) {
            arguments.emplace_back(v, y);
            arguments.emplace_back(-v, y);
        }
    };
    for (std::uint64_t m = (1u << 26) + 1; m < (1u << 26) + 4000; m += 2) {
        around(static_cast<double>(m), 2.0);  // m^2 has 53 or 54 bits: a midpoint when 54
        const auto s = static_cast<double>(m >> 8);
        around(s * s, 1.5);
        around(s * s, 0.5);
        around(s * s * s * s, 0.75);
        around(static_cast<double>(m >> 9), 3.0);
    }
    for (int k = -400; k <= 400; ++k) {
        around(10.0, k);
        around(2.0, k * 2.75);
        arguments.emplace_back(0x1p-5, k * 0.25);
        arguments.emplace_back(0x1p-5, 215.0 + k * 0x1p-40);
    }
    for (const double x : {0.5, 2.0, 3.0, 1.0 + 0x1p-52, 1.0 - 0x1p-53, 1e300, 1e-300}) {
        for (const double z : {709.782712893384, -708.3964185322641, -744.4400719213812,
                               -745.1332191019411, -745.13321910194122, 0x1p-60, -0x1p-60}) {
            std::vector<double> ys;
            WithNeighbours(ys, z / std::log(x), 20);
            for (const double y : ys) {
                arguments.emplace_back(x, y);
            }
        }
    }
    SweepPow(arguments);
}

// The special values of C's Annex F, which MPFR follows too.
TEST(ExactPowAgainstMpfr, SpecialValues) {
    const double values[] = {0.0,    -0.0,   1.0,     -1.0,       0.5,        -0.5,
                             2.0,    -2.0,   3.0,     -3.0,       2.5,        -2.5,
                             kInf,   -kInf,  kNaN,    0x1p-1074,  -0x1p-1074, 1e308,
                             -1e308, 0x1p53, -0x1p53, 0x1p53 + 2, 0x1p63,     -0x1p63 - 0x1p11};
    std::vector<std::pair<double, double>> arguments;
    for (const double x : values) {
        for (const double y : values) {
            arguments.emplace_back(x, y);
        }
    }
    SweepPow(arguments);
    std::vector<double> unary(std::begin(values), std::end(values));
    SweepUnary("ExactExp", ExactExp, mpfr_exp, unary);
    SweepUnary("ExactLog", ExactLog, mpfr_log, unary);
    SweepUnary("ExactSinh", ExactSinh, mpfr_sinh, unary);
}

TEST(ExactPowerOfTenAgainstMpfr, EveryExponentOfTheParser) {
    Mpfr mpfr;
    Mismatches mismatches("ExactPowerOfTen");
    for (std::int32_t k = -400; k <= 400; ++k) {
        mismatches.Check(ExactPowerOfTen(k), mpfr.Pow(10.0, k), k);
    }
}

}  // namespace
