#include "bench/function_floors.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "support/exact_math.h"

namespace function_floors {
namespace {

// 2^(j/128) rounded (its second part is left out: within half an ulp), and
// for the 128 intervals of z in [0.6875, 1.375) that the logarithm's
// reduction takes, c near 1 / z and -log(c), from the support library's own
// functions when the benchmark starts.
struct Tables {
    double exp2[128];
    double c[128];
    double minusLogC[128];
};

const Tables kTables = [] {
    Tables t{};
    for (int j = 0; j < 128; ++j) {
        t.exp2[j] = ExactPow(2.0, j / 128.0);
        const auto u = static_cast<std::uint64_t>(j);
        const double lower = std::bit_cast<double>(0x3fe6000000000000 + (u << 45));
        const double upper = std::bit_cast<double>(0x3fe6000000000000 + ((u + 1) << 45));
        t.c[j] = 2.0 / (lower + upper);
        t.minusLogC[j] = -ExactLog(t.c[j]);
    }
    return t;
}();

}  // namespace

double Exp(double x) {
    // x = (128 k + j) ln2/128 + r, e^x = 2^k 2^(j/128) e^r, e^r - 1 to
    // degree 5 (|r| <= ln2/256); 2^k into the exponent field.
    constexpr double kInvLn2By128 = 0x1.71547652b82fep+7;
    constexpr double kLn2By128Hi = 0x1.62e42fefcp-8;  // 35 bits: n * it is exact
    constexpr double kLn2By128Lo = -0x1.c610ca86c3899p-44;
    constexpr double kShifter = 0x1.8p52;
    const double shifted = x * kInvLn2By128 + kShifter;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(shifted);
    const double n = shifted - kShifter;
    const double r = (x - n * kLn2By128Hi) - n * kLn2By128Lo;
    const double scale = std::bit_cast<double>(
        std::bit_cast<std::uint64_t>(kTables.exp2[bits & 127]) + ((bits >> 7) << 52));
    const double r2 = r * r;
    const double p = r + r2 * (0.5 + r * 0x1.5555555555555p-3) +
                     (r2 * r2) * (0x1.5555555555555p-5 + r * 0x1.1111111111111p-7);
    return scale + scale * p;
}

double Log(double x) {
    // x = 2^k z with z in [0.6875, 1.375), log(x) = k ln2 - log(c) +
    // log(1 + r) with r = z c - 1 rounded (|r| <= 2^-7), to degree 6.
    constexpr double kLn2 = 0x1.62e42fefa39efp-1;
    const std::uint64_t ix = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t tmp = ix - 0x3fe6000000000000;
    const std::uint64_t i = (tmp >> 45) & 127;
    const auto k = static_cast<double>(static_cast<std::int64_t>(tmp) >> 52);
    const double z = std::bit_cast<double>(ix - (tmp & (std::uint64_t{0xfff} << 52)));
    const double r = z * kTables.c[i] - 1.0;
    const double r2 = r * r;
    const double tail =
        r2 * ((-0.5 + r * 0x1.5555555555555p-2) +
              r2 * ((-0.25 + r * 0x1.999999999999ap-3) + r2 * -0x1.5555555555555p-3));
    return (k * kLn2 + kTables.minusLogC[i]) + (r + tail);
}

double Sinh(double x) {
    const double e = Exp(std::fabs(x));
    return std::copysign(0.5 * (e - 1.0 / e), x);
}

double Pow(double x, double y) {
    return Exp(y * Log(x));
}

}  // namespace function_floors
