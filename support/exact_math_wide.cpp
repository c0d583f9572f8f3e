#include "support/exact_math_wide.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "support/truncation.h"

namespace exact_math_wide {
namespace {

__extension__ typedef unsigned __int128 Uint128;

// A fixed-point number: a two's-complement integer of n 64-bit words (least
// significant first) standing for that integer times 2^-(64 (n - 1)). The top
// word is the integer part, the others are fraction. Arithmetic truncates the
// magnitude at the last fraction bit, one unit in the last place (ulp).
constexpr int kMaxWords = 68;

struct Wide {
    int n = 0;
    std::uint64_t w[kMaxWords];
};

// The precisions tried, in words: 192, 448, 960, 1984 and 4032 fraction bits.
// Values that are transcendental are never a midpoint between two doubles,
// so a precise enough evaluation always decides; the first step decides all
// but a vanishing few, and no argument is known to need more than the second.
constexpr int kPrecisions[] = {4, 8, 16, 32, 64};

int FractionBits(const Wide& a) {
    return 64 * (a.n - 1);
}

void SetZero(Wide& a, int n) {
    a.n = n;
    for (int i = 0; i < n; ++i) {
        a.w[i] = 0;
    }
}

void SetOne(Wide& a, int n) {
    SetZero(a, n);
    a.w[n - 1] = 1;
}

bool IsNegative(const Wide& a) {
    return (a.w[a.n - 1] >> 63) != 0;
}

bool IsZero(const Wide& a) {
    for (int i = 0; i < a.n; ++i) {
        if (a.w[i] != 0) {
            return false;
        }
    }
    return true;
}

void Negate(Wide& a) {
    std::uint64_t carry = 1;
    for (int i = 0; i < a.n; ++i) {
        const std::uint64_t v = ~a.w[i] + carry;
        carry = (carry != 0 && v == 0) ? 1 : 0;
        a.w[i] = v;
    }
}

void Add(Wide& r, const Wide& a, const Wide& b) {
    std::uint64_t carry = 0;
    for (int i = 0; i < a.n; ++i) {
        const Uint128 s = Uint128{a.w[i]} + b.w[i] + carry;
        r.w[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    r.n = a.n;
}

void Sub(Wide& r, const Wide& a, const Wide& b) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < a.n; ++i) {
        const std::uint64_t x = a.w[i];
        const std::uint64_t y = b.w[i];
        r.w[i] = x - y - borrow;
        borrow = (x < y || (x == y && borrow != 0)) ? 1 : 0;
    }
    r.n = a.n;
}

// r = a * b, the magnitude truncated at the last fraction bit. r may be a or b.
void Mul(Wide& r, const Wide& a, const Wide& b) {
    const int n = a.n;
    Wide x = a;
    Wide y = b;
    const bool negative = IsNegative(x) != IsNegative(y);
    if (IsNegative(x)) {
        Negate(x);
    }
    if (IsNegative(y)) {
        Negate(y);
    }
    std::uint64_t product[2 * kMaxWords] = {};
    for (int i = 0; i < n; ++i) {
        if (x.w[i] == 0) {
            continue;
        }
        std::uint64_t carry = 0;
        for (int j = 0; j < n; ++j) {
            const Uint128 t = Uint128{x.w[i]} * y.w[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        product[i + n] = carry;
    }
    r.n = n;
    for (int i = 0; i < n; ++i) {
        r.w[i] = product[i + n - 1];
    }
    if (negative) {
        Negate(r);
    }
}

// a = a * m exactly (no overflow for the uses here).
void MulSmall(Wide& a, std::uint64_t m) {
    const bool negative = IsNegative(a);
    if (negative) {
        Negate(a);
    }
    std::uint64_t carry = 0;
    for (int i = 0; i < a.n; ++i) {
        const Uint128 t = Uint128{a.w[i]} * m + carry;
        a.w[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (negative) {
        Negate(a);
    }
}

// a = a / d, the magnitude truncated.
void DivSmall(Wide& a, std::uint64_t d) {
    const bool negative = IsNegative(a);
    if (negative) {
        Negate(a);
    }
    Uint128 remainder = 0;
    for (int i = a.n - 1; i >= 0; --i) {
        const Uint128 current = (remainder << 64) | a.w[i];
        a.w[i] = static_cast<std::uint64_t>(current / d);
        remainder = current % d;
    }
    if (negative) {
        Negate(a);
    }
}

// a = a * 2^-bits, rounded toward minus infinity (within one ulp).
void ShiftRight(Wide& a, long long bits) {
    const bool negative = IsNegative(a);
    const std::uint64_t fill = negative ? ~std::uint64_t{0} : 0;
    if (bits >= 64LL * a.n) {
        for (int i = 0; i < a.n; ++i) {
            a.w[i] = fill;
        }
        return;
    }
    const int words = static_cast<int>(bits / 64);
    const int rest = static_cast<int>(bits % 64);
    for (int i = 0; i < a.n; ++i) {
        const int from = i + words;
        const std::uint64_t low = from < a.n ? a.w[from] : fill;
        const std::uint64_t high = from + 1 < a.n ? a.w[from + 1] : fill;
        a.w[i] = rest == 0 ? low : (low >> rest) | (high << (64 - rest));
    }
}

// The odd integer mantissa and the exponent of a finite non-zero x:
// |x| = mantissa * 2^exponent.
void Decompose(double x, std::uint64_t& mantissa, int& exponent) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & ~(std::uint64_t{1} << 63);
    const int biased = static_cast<int>(bits >> 52);
    mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) {
        exponent = -1074;
    } else {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    exponent += zeros;
}

// a = x in n words: exact when x lies below 2^63 and its last bit within the
// fraction; bits beyond the fraction are truncated.
void FromDouble(Wide& a, int n, double x) {
    SetZero(a, n);
    if (x == 0.0) {
        return;
    }
    std::uint64_t mantissa = 0;
    int exponent = 0;
    Decompose(x, mantissa, exponent);
    const long long position = static_cast<long long>(exponent) + FractionBits(a);
    if (position < 0) {
        if (position > -64) {
            a.w[0] = mantissa >> -position;
        }
    } else {
        const int word = static_cast<int>(position / 64);
        const int shift = static_cast<int>(position % 64);
        a.w[word] = mantissa << shift;
        if (shift != 0 && word + 1 < n) {
            a.w[word + 1] = mantissa >> (64 - shift);
        }
    }
    if (x < 0.0) {
        Negate(a);
    }
}

// a = 2^bits ulps.
void SetUlps(Wide& a, int n, int bits) {
    SetZero(a, n);
    a.w[bits / 64] = std::uint64_t{1} << (bits % 64);
}

bool Bit(const Wide& a, long long index) {
    if (index < 0 || index >= 64LL * a.n) {
        return false;
    }
    return ((a.w[index / 64] >> (index % 64)) & 1) != 0;
}

// A non-zero bit below the given index.
bool AnyBitBelow(const Wide& a, long long index) {
    for (long long i = 0; i < index && i < 64LL * a.n; i += 64) {
        const std::uint64_t word = a.w[i / 64];
        const long long count = index - i;
        const std::uint64_t mask =
            count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        if ((word & mask) != 0) {
            return true;
        }
    }
    return false;
}

// The double of magnitude mantissa * 2^lowest with the sign, for
// lowest >= -1074 and mantissa <= 2^53: infinite beyond the range.
double Compose(std::uint64_t mantissa, long long lowest, bool negative) {
    const std::uint64_t sign = negative ? std::uint64_t{1} << 63 : 0;
    if (mantissa == 0) {
        return std::bit_cast<double>(sign);
    }
    const int top = 63 - std::countl_zero(mantissa);
    const long long exponent = lowest + top;
    if (exponent > 1023) {
        return std::bit_cast<double>(sign | 0x7ff0000000000000);
    }
    if (exponent < -1022) {
        return std::bit_cast<double>(sign | (mantissa << (lowest + 1074)));
    }
    const std::uint64_t normalized = top > 52 ? mantissa >> (top - 52) : mantissa << (52 - top);
    const auto biased = static_cast<std::uint64_t>(exponent + 1023);
    return std::bit_cast<double>(sign | (biased << 52) |
                                 (normalized & ((std::uint64_t{1} << 52) - 1)));
}

// a * 2^scale rounded to the nearest double, ties to even, through the
// subnormals to zero and to infinity beyond the range.
double RoundToDouble(const Wide& value, long long scale) {
    Wide a = value;
    const bool negative = IsNegative(a);
    if (negative) {
        Negate(a);
    }
    long long top = -1;
    for (int i = a.n - 1; i >= 0; --i) {
        if (a.w[i] != 0) {
            top = 64LL * i + 63 - std::countl_zero(a.w[i]);
            break;
        }
    }
    if (top < 0) {
        return negative ? -0.0 : 0.0;
    }
    const long long shift = scale - FractionBits(a);  // bit i weighs 2^(i + shift)
    const long long exponent = top + shift;
    if (exponent > 1023) {
        return Compose(std::uint64_t{1} << 53, 1023, negative);  // infinite
    }
    const long long lowest = exponent - 52 > -1074 ? exponent - 52 : -1074;
    const long long first = lowest - shift;  // index of the last bit kept
    if (first <= 0) {
        std::uint64_t mantissa = 0;
        for (long long i = top; i >= 0; --i) {
            mantissa = (mantissa << 1) | (Bit(a, i) ? 1 : 0);
        }
        return Compose(mantissa << -first, lowest, negative);
    }
    std::uint64_t mantissa = 0;
    for (long long i = top; i >= first; --i) {
        mantissa = (mantissa << 1) | (Bit(a, i) ? 1 : 0);
    }
    if (Bit(a, first - 1) && (AnyBitBelow(a, first - 1) || (mantissa & 1) != 0)) {
        ++mantissa;
    }
    return Compose(mantissa, lowest, negative);
}

// The rounding of value * 2^scale when every number within 2^errorBits ulps
// of it rounds alike.
bool Decided(const Wide& value, long long scale, int errorBits, double& result) {
    Wide error;
    SetUlps(error, value.n, errorBits);
    Wide low;
    Wide high;
    Sub(low, value, error);
    Add(high, value, error);
    const double a = RoundToDouble(low, scale);
    const double b = RoundToDouble(high, scale);
    result = RoundToDouble(value, scale);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// ln 2 = 2 atanh(1/3), within 2^13 ulps for every precision here.
void Ln2(Wide& sum, int n) {
    Wide power;
    SetOne(power, n);
    DivSmall(power, 3);
    SetZero(sum, n);
    for (std::uint64_t k = 1;; k += 2) {
        Wide term = power;
        DivSmall(term, k);
        if (IsZero(term)) {
            break;
        }
        Add(sum, sum, term);
        DivSmall(power, 9);
    }
    MulSmall(sum, 2);
}

// e^r for |r| <= 0.75 by its Taylor series: within 2^11 ulps, plus 2.2 times
// the error of r.
void ExpSeries(Wide& sum, const Wide& r) {
    Wide term;
    SetOne(term, r.n);
    sum = term;
    for (std::uint64_t i = 1; i < 4096; ++i) {
        Mul(term, term, r);
        DivSmall(term, i);
        if (IsZero(term)) {
            break;
        }
        Add(sum, sum, term);
    }
}

// e^z = result * 2^k, with |z - k ln 2| <= 0.36 where estimate is z within
// 0.01: within 1.5 times the error of z plus 2^24 ulps.
int ExpReduced(Wide& result, const Wide& z, double estimate) {
    constexpr double kInvLn2 = 0x1.71547652b82fep+0;
    const double scaled = estimate * kInvLn2;
    const std::int32_t k = TruncateToInt32(scaled + (scaled < 0.0 ? -0.5 : 0.5));
    Wide multiple;
    Ln2(multiple, z.n);
    MulSmall(multiple, static_cast<std::uint64_t>(k < 0 ? -static_cast<std::int64_t>(k) : k));
    if (k < 0) {
        Negate(multiple);
    }
    Wide r;
    Sub(r, z, multiple);
    ExpSeries(result, r);
    return k;
}

// log(1 + t) for |t| <= 2^-20: within twice the error of t plus 2^3 ulps.
void Log1pSeries(Wide& sum, const Wide& t) {
    sum = t;
    Wide power = t;
    for (std::uint64_t i = 2; i < 4096; ++i) {
        Mul(power, power, t);
        Wide term = power;
        DivSmall(term, i);
        if (IsZero(term)) {
            break;
        }
        if (i % 2 == 0) {
            Sub(sum, sum, term);
        } else {
            Add(sum, sum, term);
        }
    }
}

// log(x) for finite x > 0 in n words, within 2^28 ulps. With x = m 2^e,
// m in [1, 2), and c = estimate - e ln 2 (about log m):
// log(x) = estimate + log(m e^-c), where m e^-c - 1 is tiny.
void LogWide(Wide& result, double x, double estimate, int n) {
    std::uint64_t mantissa = 0;
    int exponent = 0;
    Decompose(x, mantissa, exponent);
    const int width = 63 - std::countl_zero(mantissa);
    const int e = exponent + width;  // x = (mantissa / 2^width) 2^e
    Wide m;  // mantissa / 2^width, in [1, 2): both factors are exact doubles
    FromDouble(m, n,
               static_cast<double>(mantissa) *
                   std::bit_cast<double>(static_cast<std::uint64_t>(1023 - width) << 52));
    Wide y0;
    FromDouble(y0, n, estimate);
    Wide c;
    Ln2(c, n);
    MulSmall(c, static_cast<std::uint64_t>(e < 0 ? -e : e));
    if (e < 0) {
        Negate(c);
    }
    Sub(c, y0, c);  // c = estimate - e ln 2
    Negate(c);
    Wide factor;
    ExpSeries(factor, c);  // e^-c
    Wide t;
    Mul(t, m, factor);
    Wide one;
    SetOne(one, n);
    Sub(t, t, one);
    Log1pSeries(result, t);
    Add(result, result, y0);
}

// mantissa^power exactly, when it is below 2^64.
bool IntegerPower(std::uint64_t mantissa, std::uint64_t power, std::uint64_t& result) {
    result = 1;
    if (mantissa == 1) {
        return true;
    }
    for (std::uint64_t i = 0; i < power; ++i) {
        const Uint128 next = Uint128{result} * mantissa;
        if ((next >> 64) != 0) {
            return false;
        }
        result = static_cast<std::uint64_t>(next);
    }
    return true;
}

// mantissa * 2^exponent rounded to the nearest double.
double RoundInteger(std::uint64_t mantissa, long long exponent) {
    Wide a;
    SetZero(a, 3);
    a.w[1] = mantissa;  // mantissa * 2^-64
    return RoundToDouble(a, exponent + 64);
}

// x^y for x > 0 when its value is a rational number whose rounding can be
// found exactly: x = mx 2^ex with mx odd, y = my 2^ey with my odd. For an
// integer y, x^y = mx^y 2^(ex y), a double or a midpoint whenever mx^y has
// at most 54 bits (a negative y leaves a fraction unless mx is 1). For
// y = my / 2^j, x^y is rational only when mx is a perfect 2^j-th power s^(2^j)
// and 2^j divides ex; then x^y = s^my 2^(ex my / 2^j). Every other x^y is
// irrational or not a dyadic fraction, so never a midpoint.
bool RationalPower(double x, double y, double& result) {
    std::uint64_t mx = 0;
    int ex = 0;
    Decompose(x, mx, ex);
    std::uint64_t my = 0;
    int ey = 0;
    Decompose(y, my, ey);
    const bool negative = y < 0.0;
    constexpr std::uint64_t kLargestExponent = 1 << 20;  // beyond it x^y is out of range
    if (ey >= 0) {
        if (ey > 10 || my > kLargestExponent) {
            return false;
        }
        const std::uint64_t power = my << ey;
        if (negative && mx != 1) {
            return false;
        }
        std::uint64_t value = 0;
        if (power > kLargestExponent || !IntegerPower(mx, power, value)) {
            return false;
        }
        const long long exponent = static_cast<long long>(ex) * static_cast<long long>(power);
        result = RoundInteger(value, negative ? -exponent : exponent);
        return true;
    }
    const int j = -ey;
    if (j > 11 || ex % (1 << j) != 0 || (negative && mx != 1) || my > kLargestExponent) {
        return false;
    }
    std::uint64_t root = mx;
    for (int i = 0; i < j && root != 1; ++i) {
        const auto s = static_cast<std::uint64_t>(
            TruncateToInt32(std::sqrt(static_cast<double>(root))));  // exact for squares < 2^53
        if (s * s != root) {
            return false;
        }
        root = s;
    }
    std::uint64_t value = 0;
    if (!IntegerPower(root, my, value)) {
        return false;
    }
    const long long exponent = static_cast<long long>(ex / (1 << j)) * static_cast<long long>(my);
    result = RoundInteger(value, negative ? -exponent : exponent);
    return true;
}

}  // namespace

double Exp(double x) {
    double result = 0.0;
    for (const int n : kPrecisions) {
        Wide z;
        FromDouble(z, n, x);
        Wide value;
        const int k = ExpReduced(value, z, x);
        if (Decided(value, k, 26, result)) {
            break;
        }
    }
    return result;
}

double Log(double x, double estimate) {
    double result = 0.0;
    for (const int n : kPrecisions) {
        Wide value;
        LogWide(value, x, estimate, n);
        if (Decided(value, 0, 30, result)) {
            break;
        }
    }
    return result;
}

double Sinh(double x) {
    const double ax = std::fabs(x);
    constexpr double kInvLn2 = 0x1.71547652b82fep+0;
    const std::int32_t k = TruncateToInt32(ax * kInvLn2 + 0.5);
    double result = 0.0;
    for (const int n : kPrecisions) {
        Wide r;
        FromDouble(r, n, ax);
        Wide multiple;
        Ln2(multiple, n);
        MulSmall(multiple, static_cast<std::uint64_t>(k));
        Sub(r, r, multiple);
        Wide up;
        ExpSeries(up, r);  // e^r
        Negate(r);
        Wide down;
        ExpSeries(down, r);  // e^-r
        ShiftRight(down, 2LL * k);
        Sub(up, up, down);  // sinh(ax) = (e^r - e^-r 2^-2k) 2^(k-1)
        if (Decided(up, k - 1, 27, result)) {
            break;
        }
    }
    return x < 0.0 ? -result : result;
}

double Pow(double x, double y, double logEstimate) {
    double result = 0.0;
    if (RationalPower(x, y, result)) {
        return result;
    }
    // |y| < 2^yBits; log(x) is taken yBits further, so that y log(x) keeps
    // the precision of the step.
    std::uint64_t my = 0;
    int ey = 0;
    Decompose(y, my, ey);
    const int yBits = ey + 64 - std::countl_zero(my) > 0 ? ey + 64 - std::countl_zero(my) : 0;
    const int extra = (yBits + 63) / 64;
    for (const int precision : kPrecisions) {
        const int n = precision + extra;
        Wide logarithm;
        LogWide(logarithm, x, logEstimate, n);
        Wide z;
        FromDouble(z, n, y);
        Mul(z, z, logarithm);
        Wide value;
        const int k = ExpReduced(value, z, y * logEstimate);
        if (Decided(value, k, yBits + 31, result)) {
            break;
        }
    }
    return result;
}

}  // namespace exact_math_wide
