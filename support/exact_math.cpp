#include "support/exact_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/exact_math_tables.h"
#include "support/exact_math_wide.h"
#include "support/truncation.h"

// Each function tries up to three evaluations, each ending with a bound on
// its error; when every number within the bound rounds to the same double,
// that double is the correctly rounded result. The first (exp, log, sinh,
// and pow through a quick logarithm and exp's) is plain double arithmetic but
// for its exact leading sums, within 2^-61.6 to 2^-62.3 of the result's
// leading part (log: 2^-65.3 absolute where |log(x)| > 0.318, and a bound
// that follows r nearer 1; sinh below 0.125: 2^-50.4 of its series' tail),
// and decides all but about one argument in 200 to 1200 (sinh near 0.125:
// one in 30 to 50); its bounds are the sums of the worst-case errors of its
// steps, derived beside each. The next works in double-double arithmetic (a value is
// an unevaluated sum hi + lo of two doubles, and the exact products and sums
// of Dekker and Knuth keep the rounding errors), within about 2^-66 to 2^-74,
// and decides all but about one in 10^4 to 10^5 of those, with bounds about
// four times the sums of its steps' worst-case errors. The precise path of
// exact_math_wide decides the rest.
static_assert(std::numeric_limits<double>::is_iec559);

namespace {

using exact_math_tables::kExpQuickTable;
using exact_math_tables::kLogTable;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Exact sums and products of doubles (no fused multiply-add: Veltkamp's split)

// s + e = a + b exactly, for any a and b.
inline void TwoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// s + e = a + b exactly, for |a| >= |b| or a = 0.
inline void FastTwoSum(double a, double b, double& s, double& e) {
    s = a + b;
    e = b - (s - a);
}

// a = hi + lo with hi of 26 significant bits and lo of 27.
inline void Split(double a, double& hi, double& lo) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

// p + e = a * b exactly, barring overflow and underflow.
inline void TwoProd(double a, double b, double& p, double& e) {
    p = a * b;
    double ah = 0.0;
    double al = 0.0;
    double bh = 0.0;
    double bl = 0.0;
    Split(a, ah, al);
    Split(b, bh, bl);
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

inline std::uint64_t Bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

inline double Abs(double x) {
    return std::bit_cast<double>(Bits(x) & ~(std::uint64_t{1} << 63));
}

// 2^k for -1022 <= k <= 1023.
inline double Pow2(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// sign r 2^k, exact while the result is normal and infinite beyond; for r in
// [0.5, 4), -1021 <= k <= 1100 and sign +-1 (taken into the power of two, so
// that it costs no operation after the product).
inline double Scale(double r, int k, double sign = 1.0) {
    if (k > 1000) {
        return r * (sign * Pow2(k - 200)) * 0x1p200;
    }
    return r * (sign * Pow2(k));
}

// The double that every number within error of hi + lo rounds to, if there
// is one. The rounding of hi + (lo +- error) is monotonic in its second
// operand, and the small widening of error covers the rounding of lo +- error
// (error is at least 2^-92 |hi| and |lo| at most 2^-51 |hi| wherever this is
// used, but for the quick log and exponential, whose bounds count that
// rounding themselves).
inline bool RoundsAlike(double hi, double lo, double error, double& result) {
    const double e = error * 1.0009765625;
    const double up = hi + (lo + e);
    const double down = hi + (lo - e);
    result = up;
    return up == down;
}

// Nearest integer of |t| < 2^51, as a double.
inline double NearestInteger(double t) {
    constexpr double kShifter = 0x1.8p52;
    return (t + kShifter) - kShifter;
}

// ---------------------------------------------------------------------------
// e^z

struct Scaled {
    double hi;
    double lo;
    int k;  // the value is 2^k (hi + lo); hi lies in [0.99, 2)
};

constexpr double kExpRelativeError = 0x1p-74;  // the sum of the steps' errors is 2^-75.8

// e^(zh + zl) for |zh| <= 746 and |zl| <= 2^-40, within a relative
// kExpRelativeError. z = (128 k + j) ln2/128 + r with |r| <= ln2/256 + 2^-40,
// e^z = 2^k 2^(j/128) e^r, and e^r - 1 by its Taylor series.
inline Scaled ExpCore(double zh, double zl) {
    constexpr double kInvLn2By128 = 0x1.71547652b82fep+7;
    constexpr double kLn2By128Hi = 0x1.62e42fefcp-8;  // 35 bits: n * it is exact
    constexpr double kLn2By128Lo = -0x1.c610ca86c3899p-44;
    const double n = NearestInteger(zh * kInvLn2By128);
    const std::int32_t index = TruncateToInt32(n);
    const double r1 = zh - n * kLn2By128Hi;  // exact (Sterbenz)
    const double b = zl - n * kLn2By128Lo;   // error 2^-78.4, the table's ln 2 another 2^-78.4
    double rh = 0.0;
    double rl = 0.0;
    TwoSum(r1, b, rh, rl);
    double s = 0.0;
    double se = 0.0;
    TwoProd(rh, rh, s, se);
    // e^r - 1 = rh + s/2 + q; q's terms from r^3 on: error 2^-80, truncation 2^-83.
    const double q =
        rl + (0.5 * se + rh * rl) +
        (s * rh) * (0x1.5555555555555p-3 +
                    rh * (0x1.5555555555555p-5 +
                          rh * (0x1.1111111111111p-7 +
                                rh * (0x1.6c16c16c16c17p-10 + rh * 0x1.a01a01a01a01ap-13))));
    double ph = 0.0;
    double pl = 0.0;
    FastTwoSum(rh, 0.5 * s, ph, pl);
    pl += q;
    // 2^(j/128) = t + tl from the table of 2^(j/1024) = hi (1 + tail): tl =
    // hi tail within 2^-105 t.
    const std::uint32_t j = static_cast<std::uint32_t>(index & 127) * 8;
    const double t = kExpQuickTable.hi[j];
    const double tl = t * kExpQuickTable.tail[j];
    double p1 = 0.0;
    double p2 = 0.0;
    TwoProd(t, ph, p1, p2);
    double sum = 0.0;
    double rest = 0.0;
    FastTwoSum(t, p1, sum, rest);
    rest += p2 + t * pl + (tl + tl * (ph + pl));  // error 2^-78
    double hi = 0.0;
    double lo = 0.0;
    FastTwoSum(sum, rest, hi, lo);  // |lo| <= 2^-53 |hi|
    return {hi, lo, index >> 7};
}

// The first try of exp and sinh, in plain double arithmetic: e^(x + xl) =
// scale (1 + p), with |p| < 2^-11.52, within error |scale|. x = (1024 k + j)
// ln2/1024 + r: scale = 2^(k + offset) hi_j straight from the bits (2^(j/1024)
// = hi_j (1 + tail_j)), r1 = x - n ln2/1024 exact (ln2/1024's leading part is
// a multiple of 2^-42 with 29 bits, |n| < 2^21), and e^r - 1 + tail_j = p by
// the series of degree 4 with only r1 unrounded. Relative to scale (|r| <=
// ln2/2048 (1 + 2^-31) < 2^-11.52 for |x| < 710): the series' truncation
// 2^-64.55, tail_j (e^r - 1) left out 2^-64.53, p's rounding 2^-65, the rest
// (the second part of n ln2/1024, r's rounding in the terms from r^2 on, the
// terms' roundings) 2^-72.9: 2^-62.96. The test of scale + scale (p +-
// error) adds the roundings of p +- error and of its product with scale
// (2^-64.52 each): 2^-62.29, within kExpFirstError. For xl = -0.0 the
// compiler drops it (a + -0.0 is a for every a). pow's second part, |xl| <
// 2^-13.9, widens |r| to 2^-11.27: the truncation to 2^-63.27, tail_j (e^r -
// 1) to 2^-64.27, the test's roundings to 2^-64.27 each, 2^-61.78 in all;
// an error dz of x + xl adds dz e^(x + xl) <= dz (1 + 2^-11.2) |scale|, of
// which kPowFirstError covers the part beyond dz |scale|.
//
// A test of n's range keeps the exponent of scale and of error * scale
// normal: k + offset from -960 to 1022.
constexpr double kExpFirstError = 0x1.bp-63;  // 2^-62.25
constexpr double kPowFirstError = 0x1.3p-62;  // 2^-61.75

// 1.5 2^52 + 1024 offset: shifted by it, x's nearest multiple n of ln2/1024
// leaves 1024 (k + offset) + j in the low bits.
template <int offset>
constexpr double kExpShifter = 0x1.8p52 + 1024.0 * offset;

// x + xl = n ln2/1024 + r.
struct ExpReduction {
    std::uint64_t bits;  // of the shifter + n: n in two's complement in the low bits
    double r1;           // x - n ln2/1024's leading part, exact
    double nLo;          // n ln2/1024's second part
    double r;            // r1 - nLo + xl, rounded
};

template <int offset>
inline ExpReduction ReduceExp(double x, double xl) {
    constexpr double kInvLn2By1024 = 0x1.71547652b82fep+10;
    constexpr double kLn2By1024Hi = 0x1.62e42ffp-11;
    constexpr double kLn2By1024Lo = -0x1.718432a1b0e26p-45;
    const double shifted = x * kInvLn2By1024 + kExpShifter<offset>;
    const double n = shifted - kExpShifter<offset>;
    const double r1 = x - n * kLn2By1024Hi;
    const double nLo = n * kLn2By1024Lo;
    return {Bits(shifted), r1, nLo, (r1 - nLo) + xl};
}

template <int offset>
inline std::int64_t ExpMultiple(std::uint64_t bits) {
    return static_cast<std::int64_t>(bits - Bits(kExpShifter<offset>));
}

// The bits of -n, shifted alike.
template <int offset>
inline std::uint64_t ExpMinusBits(std::uint64_t bits) {
    return 2 * Bits(kExpShifter<offset>) - bits;
}

inline std::uint64_t ExpIndex(std::uint64_t bits) {
    return bits & 1023;
}

// sign 2^(k + offset) hi_j for the reduction's bits and sign 0 or the sign
// bit: the exponent field takes k + offset from the bits above j (the
// shifter's leading bits fall off the top).
inline double ExpScale(std::uint64_t bits, std::uint64_t sign) {
    return std::bit_cast<double>((Bits(kExpQuickTable.hi[ExpIndex(bits)]) + ((bits >> 10) << 52)) |
                                 sign);
}

// n's range for scale's exponent k + offset from -960 to 1022, in unsigned
// arithmetic: n comes from any bits (NaN's, those of huge x).
template <int offset>
inline bool InFirstExpRange(std::int64_t n) {
    constexpr std::int64_t kLowest = (-960 - offset) * 1024;
    constexpr std::int64_t kHighest = (1023 - offset) * 1024 - 1;
    return static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(kLowest) <=
           static_cast<std::uint64_t>(kHighest - kLowest);
}

constexpr double kSixth = 0x1.5555555555555p-3;
constexpr double kTwentyFourth = 0x1.5555555555555p-5;

struct FirstExp {
    double scale;
    double p;
    std::int64_t n;  // x's nearest multiple of ln2/1024, in its units
};

// sign e^(x + xl), sign 0 or the sign bit.
template <int offset>
inline FirstExp ExpFirst(double x, double xl, std::uint64_t sign) {
    const ExpReduction e = ReduceExp<offset>(x, xl);
    const double scale = ExpScale(e.bits, sign);
    const double r2 = e.r * e.r;
    const double p = e.r1 + (((kExpQuickTable.tail[ExpIndex(e.bits)] - e.nLo) + xl) +
                             r2 * ((0.5 + e.r * kSixth) + r2 * kTwentyFourth));
    return {scale, p, ExpMultiple<offset>(e.bits)};
}

// The double that every number within |e| of hi + lo rounds to, if there
// is one; e covers the roundings of lo +- e itself.
inline bool RoundsAlikeWithin(double hi, double lo, double e, double& result) {
    const double up = hi + (lo + e);
    const double down = hi + (lo - e);
    result = up;
    return up == down;
}

// The double that every number within error |scale| of scale (1 + p)
// rounds to, if there is one; error covers the roundings of p +- error and of
// scale (p +- error).
inline bool FirstRoundsAlike(double scale, double p, double error, double& result) {
    const double up = scale + scale * (p + error);
    const double down = scale + scale * (p - error);
    result = up;
    return up == down;
}

// ---------------------------------------------------------------------------
// log(x)

struct LogValue {
    double hi;
    double lo;
    double error;  // absolute bound
};

// x 2^extra = 2^k z for positive normal x, z in [0.6875, 1.375); c from the
// table, a multiple of 2^-12 with |z c - 1| <= 2^-8, and r = z c - 1 exactly
// as rh + rl, so that log(x) = k ln 2 - log(c) + log(1 + r). z = zh + zl with
// zh a multiple of 2^-30 (30 bits), so that zh c (43 bits) and zl c are
// exact; rh = zh c - 1 is then a multiple of 2^-42, like k ln 2's leading
// part and the table's -log(c), and |rl| < 2^-29.
struct LogReduction {
    double k;
    const exact_math_tables::LogEntry* entry;
    double rh;
    double rl;
};

constexpr std::uint64_t kLogOffset = 0x3fe6000000000000;  // 0.6875

// x 2^extra = 2^k (zh + zl) with the table index i of z; zeroK says that
// the caller knows k to be 0, so that the terms in k fold away.
struct LogSplit {
    double k;
    std::uint64_t i;
    double zh;
    double zl;
};

inline LogSplit SplitLog(double x, int extra, bool zeroK = false) {
    const std::uint64_t ix = Bits(x);
    const std::uint64_t tmp = ix - kLogOffset;
    const double k =
        zeroK ? 0.0 : static_cast<double>((static_cast<std::int64_t>(tmp) >> 52) + extra);
    const std::uint64_t iz = ix - (tmp & (std::uint64_t{0xfff} << 52));
    const double z = std::bit_cast<double>(iz);
    const double zh = std::bit_cast<double>(iz & ~((std::uint64_t{1} << 23) - 1));
    return {k, (tmp >> 44) & 0xff, zh, z - zh};
}

inline LogReduction ReduceLog(double x, int extra, bool zeroK = false) {
    const LogSplit s = SplitLog(x, extra, zeroK);
    const exact_math_tables::LogEntry& entry = kLogTable[s.i];
    return {s.k, &entry, s.zh * entry.c - 1.0, s.zl * entry.c};  // all exact
}

constexpr double kLn2Hi = 0x1.62e42fefa38p-1;  // a multiple of 2^-42: k * it is exact
constexpr double kLn2Lo = 0x1.ef35793c7673p-45;

// log(x 2^extra) in double-double, by the series of log(1 + r).
[[gnu::noinline]] LogValue LogCore(double x, int extra) {
    const LogReduction reduced = ReduceLog(x, extra);
    const double k = reduced.k;
    const exact_math_tables::LogEntry& entry = *reduced.entry;
    double rh = 0.0;
    double rl = 0.0;
    TwoSum(reduced.rh, reduced.rl, rh, rl);
    double s = 0.0;
    double se = 0.0;
    TwoProd(rh, rh, s, se);
    // From r^3 on; (s rh) and the Horner steps: error 2^-69.3 |r|, truncation 2^-91 |r|.
    const double tail =
        (s * rh) *
        (0x1.5555555555555p-2 +
         rh * (-0x1p-2 +
               rh * (0x1.999999999999ap-3 +
                     rh * (-0x1.5555555555555p-3 +
                           rh * (0x1.2492492492492p-3 +
                                 rh * (-0x1p-3 + rh * (0x1.c71c71c71c71cp-4 +
                                                       rh * (-0x1.999999999999ap-4 +
                                                             rh * 0x1.745d1745d1746p-4))))))));
    double a = 0.0;
    double b = 0.0;
    FastTwoSum(rh, -0.5 * s, a, b);
    b += rl - (0.5 * se + rh * rl) + (s * rl + tail);
    const double h1 = k * kLn2Hi + entry.minusLogHi;  // exact: multiples of 2^-42 below 2^10
    double hi = 0.0;
    double l2 = 0.0;
    TwoSum(h1, a, hi, l2);
    const double lo = l2 + (k * kLn2Lo + entry.minusLogLo) + b;
    // The tail's and b's roundings (2^-68.1 |r|); the table's -log(c) (its
    // low part within 2^-97, where |hi| > 2^-9.3), k * kLn2Lo and the sums
    // of lo (2^-86 |hi|).
    const double error = Abs(rh) * 0x1p-66 + Abs(hi) * 0x1p-83;
    return {hi, lo, error};
}

// A quicker log for the first try of ExactLog: the same reduction, with
// k ln 2 - log(c) + r kept exact as hi + e (hi = k ln 2's and -log(c)'s
// leading parts and rh, an exact sum of multiples of 2^-42 below 2^10, then
// rl), and the rest in plain double: the series of log(1 + r) from r^2 on,
// to degree 8, from r = rh + rl rounded, in Estrin's order for a short chain
// of dependent operations. Its truncation costs 2^-67.1 |r|; r's rounding,
// the series' roundings and those of the sums of lo and of lo +- error
// 2^-51 r^2 (counted as 2^-49.8 r^2); the table's low part (within 2^-97,
// where |hi| > 2^-9.3), k ln 2's low part and the sums of their part of lo
// 2^-84.5 |hi|. Where log(x) is not tiny the bound is near 2^-64 |hi|;
// nearest 1 (|r| = 2^-8) near 2^-58 |hi|. hi + lo is left unnormalised
// (|lo| <= 2^-8 |hi|), so that a rounding test can follow at once; the
// bounds need no more than r and hi, so they are ready before lo. (The
// largest error seen against MPFR at 300 bits in 9 million arguments, many
// near 1, is 0.37 of this bound and 0.24 of ExactLog's.)
struct QuickLogValue : LogValue {
    // lo = head + tail; ExactLog's rounding test adds its bound to head
    // before tail comes, and the bound is its own, coarser one in fewer
    // operations: the truncation counted in |hi| (|r| is at most 1 + 2^-52
    // times |hi| where c is 1 and k is 0, and |hi| > 2^-9.01 > 2^-1.01 |r|
    // elsewhere) as 2^-66 |hi|, and with twice the sum of the errors above
    // it needs no widening for the roundings of the test's own sums. It
    // decides the rounding of all but about one argument in 3000 where
    // log(x) is not tiny, and of all but a few in a hundred nearest 1.
    double head;
    double tail;
    double roundingBound;
};

inline QuickLogValue LogQuick(double x, int extra, bool zeroK = false) {
    const LogReduction reduced = ReduceLog(x, extra, zeroK);
    const double k = reduced.k;
    const exact_math_tables::LogEntry& entry = *reduced.entry;
    const double h = (k * kLn2Hi + entry.minusLogHi) + reduced.rh;  // exact
    double hi = 0.0;
    double e = 0.0;
    // Exact: where |h| < |rl|, h + rl has no more than 37 bits.
    FastTwoSum(h, reduced.rl, hi, e);
    const double r = reduced.rh + reduced.rl;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double tail =
        r2 * (-0.5 + r * 0x1.5555555555555p-2) + r4 * (-0x1p-2 + r * 0x1.999999999999ap-3) +
        (r2 * r4) * ((-0x1.5555555555555p-3 + r * 0x1.2492492492492p-3) + r2 * -0x1p-3);
    const double head = e + (k * kLn2Lo + entry.minusLogLo);
    const double ar = std::fabs(r);
    const double ahi = std::fabs(hi);
    const double error = ar * (ar * 0x1.2p-50 + 0x1p-66) + ahi * 0x1p-83;
    return {{hi, head + tail, error}, head, tail, r2 * 0x1.2p-50 + ahi * 0x1p-65};
}

// log(x) for finite x > 0, subnormals included: quick (hi + lo not
// normalised, |lo| <= 2^-8 |hi|), and in double-double.
inline QuickLogValue QuickLogOfPositive(double x) {
    if (x < 0x1p-1022) {
        return LogQuick(x * 0x1p54, -54);
    }
    return LogQuick(x, 0);
}

inline LogValue LogOfPositive(double x) {
    if (x < 0x1p-1022) {
        return LogCore(x * 0x1p54, -54);
    }
    return LogCore(x, 0);
}

// z = y (s + lo) for ExactPow's first try, from the quick logarithm's
// unnormalised pair (|lo| <= 2^-8 |s|) and |y s| < 750, with |zl| < 2^-13.9
// as ExpFirst allows; error bounds z's distance from y log|x|.
struct Product {
    double hi;
    double lo;
    double error;
};

inline Product QuickPowProduct(const LogValue& quickLog, double y) {
    double zh = 0.0;
    double zl = 0.0;
    double zError = Abs(y) * quickLog.error;
    const double ylo = y * quickLog.lo;
    if (Abs(ylo) < 0x1p-14) {
        // zh + e = y s exactly, then y lo and zl = e + y lo rounded, each
        // within 2^-53 of its result.
        TwoProd(y, quickLog.hi, zh, zl);
        zl += ylo;
        zError += (Abs(ylo) + Abs(zl)) * 0x1.01p-53;
    } else {
        // A large y lo (y large where log|x| is small): y times the normalised
        // pair, so that its low part's product rounds away no more than
        // 2^-100 |z|.
        double hi = 0.0;
        double lo = 0.0;
        FastTwoSum(quickLog.hi, quickLog.lo, hi, lo);
        TwoProd(y, hi, zh, zl);
        zl += y * lo;
        zError += Abs(zh) * 0x1p-100;
    }
    return {zh, zl, zError};
}

// ExactLog past its quick try.
[[gnu::noinline]] double LogAfterQuick(double x) {
    double result = 0.0;
    const LogValue value = LogOfPositive(x);
    if (RoundsAlike(value.hi, value.lo, value.error, result)) {
        return result;
    }
    return exact_math_wide::Log(x, value.hi);
}

// ExactLog from its quick try on.
inline double LogFromQuick(double x, const QuickLogValue& quick) {
    const double bound = quick.roundingBound;
    const double up = quick.hi + ((quick.head + bound) + quick.tail);
    const double down = quick.hi + ((quick.head - bound) + quick.tail);
    if (up == down) {
        return up;
    }
    return LogAfterQuick(x);
}

// ExactLog of x in [0.6875, 1.375), where log(x) may be tiny and the quick
// try's bound follows r.
[[gnu::noinline]] double LogNearOne(double x) {
    return LogFromQuick(x, LogQuick(x, 0, true));
}

// The first try of ExactLog for positive normal x outside [0.6875, 1.375):
// k != 0, so that |log(x)| >= 0.3184. The reduction of ReduceLog with
// kLogFirstTable, whose c is near 1 / z on every interval (none is 1), so
// that |r| <= 2^-8.945. hi = k ln 2's and -log(c)'s leading parts and rh, an
// exact sum (as in LogQuick), and lo = k ln 2's and -log(c)'s second parts,
// rl and the series of log(1 + r) - r to degree 6 in plain double, not
// normalised (|lo| < 2^-18.88). The truncation 2^-65.42, the series'
// roundings 2^-70.08, r's own rounding in it 2^-70.9, lo's roundings
// 2^-71.85, those of lo +- error in the test 2^-71.85 and the rest (the
// tables' second parts, the first sums of lo) 2^-82 make 2^-65.30, below
// kLogFirstError: an absolute bound, whatever k (|log(x)| from 0.3184 to 745,
// whose ulp is at least 2^-54), so that the test needs no product. It decides
// all but about one argument in 1200 where |log(x)| < 0.5, and ever fewer
// beyond.
constexpr double kLogFirstError = 0x1.bp-66;  // 2^-65.25

inline bool LogFirst(double x, double& result) {
    using exact_math_tables::kLogFirstTable;
    const LogSplit s = SplitLog(x, 0);
    const double c = kLogFirstTable.c[s.i];
    const double rh = s.zh * c - 1.0;  // exact, as in ReduceLog
    const double rl = s.zl * c;
    const double hi = (s.k * kLn2Hi + kLogFirstTable.minusLogHi[s.i]) + rh;
    const double r = rh + rl;
    const double r2 = r * r;
    const double tail =
        r2 * ((-0.5 + r * 0x1.5555555555555p-2) +
              r2 * ((-0x1p-2 + r * 0x1.999999999999ap-3) + r2 * -0x1.5555555555555p-3));
    const double lo = ((s.k * kLn2Lo + kLogFirstTable.minusLogLo[s.i]) + rl) + tail;
    return RoundsAlikeWithin(hi, lo, kLogFirstError, result);
}

// ExactLog of everything but the positive normal doubles from 2^-1022 1.375
// to below 2^1023 1.375.
[[gnu::noinline]] double LogOfOthers(double x) {
    if (x > 0.0 && x < kInfinity) {
        return LogFromQuick(x, QuickLogOfPositive(x));
    }
    if (x == 0.0) {
        return -kInfinity;
    }
    if (x < 0.0) {
        return kNaN;
    }
    return x + x;  // NaN, +inf
}

// ---------------------------------------------------------------------------
// Integer tests on the bits, so that no conversion is involved.

bool IsInteger(double y) {
    const int exponent = static_cast<int>((Bits(y) >> 52) & 0x7ff) - 1023;
    if (exponent >= 52) {
        return true;
    }
    if (exponent < 0) {
        return y == 0.0;
    }
    return (Bits(y) & ((std::uint64_t{1} << (52 - exponent)) - 1)) == 0;
}

bool IsOddInteger(double y) {
    const int exponent = static_cast<int>((Bits(y) >> 52) & 0x7ff) - 1023;
    if (exponent > 52 || exponent < 0 || !IsInteger(y)) {
        return false;
    }
    return ((Bits(y) >> (52 - exponent)) & 1) != 0;
}

}  // namespace

namespace {

// e^x for -746 < x < 710 after the first try, out of line so that the
// first try keeps its registers.
[[gnu::noinline]] double ExpAfterFirst(double x) {
    double result = 0.0;
    const Scaled e = ExpCore(x, 0.0);
    if (e.k >= -1021 && RoundsAlike(e.hi, e.lo, e.hi * kExpRelativeError, result)) {
        return Scale(result, e.k);
    }
    return exact_math_wide::Exp(x);
}

// sign e^(x + xl) beyond the first try's range for finite x and |xl| <
// 2^-13.9, error as FirstRoundsAlike takes it: overflow and underflow, and
// results near the ends of the range, tried with scale halved or raised by
// 2^64 (exact while the result is normal). Whether it decided.
[[gnu::noinline]] bool ExpNearLimits(double x, double xl, std::uint64_t sign, double error,
                                     double& result) {
    const double one = std::bit_cast<double>(Bits(1.0) | sign);
    if (x > 709.79) {
        result = one * kInfinity;  // beyond log(DBL_MAX) = 709.7827...
        return true;
    }
    if (x < -745.14) {
        result = one * 0.0;  // below log(2^-1075) = -745.1332...: rounds to zero
        return true;
    }
    if (x > 0.0) {
        const FirstExp e = ExpFirst<-1>(x, xl, sign);  // k = 1022 to 1024
        if (FirstRoundsAlike(e.scale, e.p, error, result)) {
            result *= 2.0;
            return true;
        }
    } else if (x > -707.7) {
        const FirstExp e = ExpFirst<64>(x, xl, sign);  // k = -1021 to -961
        if (FirstRoundsAlike(e.scale, e.p, error, result)) {
            result *= 0x1p-64;
            return true;
        }
    }
    return false;
}

// ExactExp of the arguments outside the first try's range.
[[gnu::noinline]] double ExpOfOthers(double x) {
    if (x != x) {
        return x + x;
    }
    double result = 0.0;
    if (ExpNearLimits(x, -0.0, 0, kExpFirstError, result)) {
        return result;
    }
    return ExpAfterFirst(x);
}

}  // namespace

double ExactExp(double x) {
    // NaN, the infinities and all beyond the range fail the test of n.
    const FirstExp e = ExpFirst<0>(x, -0.0, 0);
    if (!InFirstExpRange<0>(e.n)) {
        return ExpOfOthers(x);
    }
    double result = 0.0;
    if (FirstRoundsAlike(e.scale, e.p, kExpFirstError, result)) {
        return result;
    }
    return ExpAfterFirst(x);
}

double ExactLog(double x) {
    // x = 2^k z as ReduceLog takes it: k from -1021 to 1023 for the
    // positive normal doubles from 2^-1022 1.375 to below 2^1023 1.375; the
    // rest (0, the subnormals and the least normal doubles, the negative
    // doubles, the largest, +inf and NaN) give k = -1022, or -1023, or more
    // than 1023. 1 gives exactly +0.
    const std::int64_t k = static_cast<std::int64_t>(Bits(x) - kLogOffset) >> 52;
    if (static_cast<std::uint64_t>(k + 1021) > 2044) {
        return LogOfOthers(x);
    }
    if (k == 0) {
        return LogNearOne(x);
    }
    double result = 0.0;
    if (LogFirst(x, result)) {
        return result;
    }
    return LogAfterQuick(x);
}

namespace {

// sinh(x) for finite 2^-26 <= |x| <= 710.4759 after the first try (which
// decides every |x| below 2^-26), in double-double, then exact_math_wide.
[[gnu::noinline]] double SinhAfterFirst(double x) {
    const double ax = Abs(x);
    double hi = 0.0;
    double lo = 0.0;
    double error = 0.0;
    int k = 0;
    double result = 0.0;
    if (ax < 0.0625) {
        // x + x^3/6 in double-double, the rest of the series in double:
        // error 2^-73.5 |x|, truncation 2^-96 |x|.
        constexpr double kSixthHi = 0x1.5555555555555p-3;
        constexpr double kSixthLo = 0x1.5555555555555p-57;
        double s = 0.0;
        double se = 0.0;
        TwoProd(ax, ax, s, se);
        double t = 0.0;
        double te = 0.0;
        TwoProd(s, ax, t, te);
        te += se * ax;
        double u = 0.0;
        double ue = 0.0;
        TwoProd(t, kSixthHi, u, ue);
        ue += t * kSixthLo + te * kSixthHi;
        const double tail =
            (t * s) * (0x1.1111111111111p-7 +
                       s * (0x1.a01a01a01a01ap-13 +
                            s * (0x1.71de3a556c734p-19 +
                                 s * (0x1.ae64567f544e4p-26 + s * 0x1.6124613a86d09p-33))));
        FastTwoSum(ax, u, hi, lo);
        lo += ue + tail;
        error = hi * 0x1p-72;
    } else if (ax < 38.0) {
        // (e^x - e^-x) / 2 with e^-x = 2^-k / (hi + lo) in double-double;
        // both within 2^-74 relative, so the error is 2^-74 cosh(x) at most.
        const Scaled e = ExpCore(ax, 0.0);
        const double qh = 1.0 / e.hi;
        double p = 0.0;
        double pe = 0.0;
        TwoProd(qh, e.hi, p, pe);
        const double ql = (((1.0 - p) - pe) - qh * e.lo) * qh;
        const double up = e.hi * Pow2(e.k);
        const double down = qh * Pow2(-e.k);
        double sh = 0.0;
        double sl = 0.0;
        TwoSum(up, -down, sh, sl);
        sl += e.lo * Pow2(e.k) - ql * Pow2(-e.k);
        hi = 0.5 * sh;
        lo = 0.5 * sl;
        error = (up + down) * 0x1p-73;
    } else {
        // e^x / 2: e^-x / e^x is below 2^-109.
        const Scaled e = ExpCore(ax, 0.0);
        hi = e.hi;
        lo = e.lo;
        k = e.k - 1;
        error = hi * 0x1p-73;
    }
    if (RoundsAlike(hi, lo, error, result)) {
        result = Scale(result, k);
        return x < 0.0 ? -result : result;
    }
    return exact_math_wide::Sinh(x);
}

// sinh(x) for |x| < 0.125 by its series, x + t with t = x^3/6 + ... to x^11:
// t's roundings (those of x x, x (x x), the sum and the product) and 1/6's
// make 4.5 2^-53 |t| (the truncation is 2^-60 |t|); with the roundings of t
// (1 +- kSinhSmallError) in the test, within kSinhSmallError |t|. Where t
// underflows, |x| is far below 2^-26 and sinh(x) rounds to x. Decides all but
// about one argument in 30 near 0.125, and ever fewer below (the bound goes
// as x^3 where sinh as x).
constexpr double kSinhSmallError = 0x1.8p-51;  // 6 2^-53

[[gnu::noinline]] double SinhOfSmall(double x) {
    const double s = x * x;
    const double t =
        (x * s) * (kSixth + s * (0x1.1111111111111p-7 +
                                 s * (0x1.a01a01a01a01ap-13 +
                                      s * (0x1.71de3a556c734p-19 + s * 0x1.ae64567f544e4p-26))));
    const double up = x + t * (1.0 + kSinhSmallError);
    const double down = x + t * (1.0 - kSinhSmallError);
    if (up == down) {
        return up;
    }
    return SinhAfterFirst(x);
}

// sinh(x) for 0.125 <= |x| < 5: sign (e^|x| - e^-|x|)/2 from one reduction of
// |x| (e^-|x| = 2^(-n/1024) e^-r, with the even and odd parts of the series
// shared), hi + hl = up - down exactly, lo = up pUp - down pDown + hl. Each
// of up (1 + pUp) and down (1 + pDown) is within 2^-62.96 of its scale, as in
// ExpFirst, and 2^-62.63 with its product's rounding; the roundings of lo and
// of lo +- error in the test add 2^-64.5 of up + down each: within
// kSinhMiddleError (up + down). Where the two cancel
// (near 0.125, sinh is an eighth of up + down) it decides all but about one
// argument in 50, from 1 on all but one in 270.
constexpr double kSinhMiddleError = 0x1.4p-62;

[[gnu::noinline]] double SinhOfMiddle(double x) {
    const std::uint64_t sign = Bits(x) & kSignBit;
    const ExpReduction e = ReduceExp<-1>(Abs(x), -0.0);
    const std::uint64_t minusBits = ExpMinusBits<-1>(e.bits);
    const double up = ExpScale(e.bits, sign);
    const double down = ExpScale(minusBits, sign);
    const double r2 = e.r * e.r;
    const double even = r2 * (0.5 + r2 * kTwentyFourth);
    const double odd = (r2 * e.r) * kSixth;
    const double pUp = e.r1 + ((kExpQuickTable.tail[ExpIndex(e.bits)] - e.nLo) + (even + odd));
    const double pDown = ((kExpQuickTable.tail[ExpIndex(minusBits)] + e.nLo) + (even - odd)) - e.r1;
    double hi = 0.0;
    double hl = 0.0;
    FastTwoSum(up, -down, hi, hl);
    double result = 0.0;
    if (RoundsAlikeWithin(hi, (up * pUp - down * pDown) + hl, (up + down) * kSinhMiddleError,
                          result)) {
        return result;
    }
    return SinhAfterFirst(x);
}

// ExactSinh of NaN, the infinities and |x| > 709.78, where e^|x|/2 is
// tried with scale quartered (e^-|x| is below 2^-2000 e^|x|).
[[gnu::noinline]] double SinhOfOthers(double x) {
    const double ax = Abs(x);
    if (!(ax < kInfinity)) {
        return x + x;  // NaN, +-inf
    }
    if (ax > 710.4759) {
        return x > 0.0 ? kInfinity : -kInfinity;  // beyond asinh(DBL_MAX) = 710.47586...
    }
    const FirstExp e = ExpFirst<-2>(ax, -0.0, Bits(x) & kSignBit);
    double result = 0.0;
    if (FirstRoundsAlike(e.scale, e.p, kExpFirstError, result)) {
        return result * 2.0;
    }
    return SinhAfterFirst(x);
}

// From 5 on, sign e^-|x|/2 = 1 / (4 sign e^|x|/2) is below 2^-14.4 of
// scale, and its quotient is within 2^-52 of it (2^-66.4 of scale). With lo =
// scale p less it, ExpFirst's 2^-62.96 and the rounding of scale p (2^-64.52)
// make 2^-62.63, and with the roundings of lo and of lo +- error in the test
// (2^-64.33 of scale each) 2^-61.91, within kSinhFirstError. From 22.5
// on, where the quotient is left out, it is below 2^-64.9 of scale. Decides
// all but about one argument in 300.
constexpr double kSinhFirstError = 0x1.2p-62;

}  // namespace

double ExactSinh(double x) {
    const double ax = std::fabs(x);
    if (ax < 5.0) {
        return ax < 0.125 ? SinhOfSmall(x) : SinhOfMiddle(x);
    }
    const FirstExp e = ExpFirst<-1>(ax, -0.0, Bits(x) & kSignBit);
    if (!InFirstExpRange<-1>(e.n)) {
        return SinhOfOthers(x);  // beyond 709.78, NaN, +-inf
    }
    double lo = e.scale * e.p;
    if (e.n < 33240) {
        lo -= 0.25 / (e.scale + lo);
    }
    double result = 0.0;
    if (RoundsAlikeWithin(e.scale, lo, e.scale * kSinhFirstError, result)) {
        return result;
    }
    return SinhAfterFirst(x);
}

namespace {

// x^y after the quick first try (PowOfPositive's arguments), out of line so
// that the first try keeps its registers.
[[gnu::noinline]] double PowAfterQuick(double ax, double y, double sign) {
    double result = 0.0;
    double zh = 0.0;
    double zl = 0.0;
    const LogValue logarithm = LogOfPositive(ax);
    if (!(Abs(y * logarithm.hi) < 746.0)) {
        return y * logarithm.hi > 0.0 ? sign * kInfinity : sign * 0.0;  // beyond the range
    }
    TwoProd(y, logarithm.hi, zh, zl);
    zl += y * logarithm.lo;
    const double zError = Abs(y) * logarithm.error + Abs(zh) * 0x1p-100;
    const Scaled e = ExpCore(zh, zl);
    const double relativeError = kExpRelativeError + zError;
    if (e.k >= -1021 && relativeError < 0x1p-60 &&
        RoundsAlike(e.hi, e.lo, e.hi * relativeError, result)) {
        return Scale(result, e.k, sign);
    }
    return sign * exact_math_wide::Pow(ax, y, logarithm.hi);
}

// x^y for finite positive ax (x's magnitude) and finite y, the result's sign
// given.
inline double PowOfPositive(double ax, double y, double sign) {
    // x^y = e^z with z = y log|x| in double-double, first from the quick
    // logarithm and exponential, then from the double-double ones. The quick
    // logarithm's pair s + lo is left unnormalised (|lo| <= 2^-8 |s|), so
    // that the exact product y s can start as soon as s is known.
    const LogValue quickLog = QuickLogOfPositive(ax);
    const double estimate = y * quickLog.hi;
    // |z| >= 750 (1 - 2^-8) > 747 is beyond the range either way.
    if (!(Abs(estimate) < 750.0)) {
        return estimate > 0.0 ? sign * kInfinity : sign * 0.0;
    }
    if (Abs(estimate) < 0x1p-60) {
        return sign;  // x^y lies within 2^-59 of 1
    }
    const Product z = QuickPowProduct(quickLog, y);
    if (z.error < 0x1p-62) {
        const std::uint64_t signBit = Bits(sign) & kSignBit;
        const FirstExp e = ExpFirst<0>(z.hi, z.lo, signBit);
        const double error = kPowFirstError + z.error;
        double result = 0.0;
        if (InFirstExpRange<0>(e.n) ? FirstRoundsAlike(e.scale, e.p, error, result)
                                    : ExpNearLimits(z.hi, z.lo, signBit, error, result)) {
            return result;
        }
    }
    return PowAfterQuick(ax, y, sign);
}

// ExactPow of the arguments its first test leaves: special values, negative
// bases, and the exponents that are powers of two.
[[gnu::noinline]] double PowOfOthers(double x, double y) {
    if (y == 0.0 || x == 1.0) {
        return 1.0;  // even for a NaN x or y
    }
    if (x != x || y != y) {
        return x + y;
    }
    // The powers that one operation rounds correctly, C's special values
    // included: x * x is +0 for -0 and +inf for -inf, 1 / x is -inf for -0.
    if (y == 2.0) {
        return x * x;
    }
    if (y == 1.0) {
        return x;
    }
    if (y == -1.0) {
        return 1.0 / x;
    }
    const bool odd = IsOddInteger(y);
    if (x == 0.0) {
        if (y < 0.0) {
            return odd ? 1.0 / x : kInfinity;  // +-inf with the sign of an odd power
        }
        return odd ? x : 0.0;
    }
    const double ax = Abs(x);
    if (y == kInfinity || y == -kInfinity) {
        if (ax == 1.0) {
            return 1.0;  // x is -1
        }
        return (ax < 1.0) == (y < 0.0) ? kInfinity : 0.0;
    }
    if (ax == kInfinity) {
        const double magnitude = y < 0.0 ? 0.0 : kInfinity;
        return x < 0.0 && odd ? -magnitude : magnitude;
    }
    if (x < 0.0 && !IsInteger(y)) {
        return kNaN;
    }
    if (y == 0.5) {
        return std::sqrt(x);  // x is finite and positive here
    }
    return PowOfPositive(ax, y, x < 0.0 && odd ? -1.0 : 1.0);
}

}  // namespace

double ExactPow(double x, double y) {
    // x positive, finite and not 1; y finite with a fraction (no power of
    // two, so neither 0 nor one of the exponents one operation rounds).
    constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
    const std::uint64_t iy = Bits(y);
    if (Bits(x) - 1 < Bits(std::numeric_limits<double>::max()) && x != 1.0 &&
        (iy & kFraction) != 0 && (~iy & (std::uint64_t{0x7ff} << 52)) != 0) {
        return PowOfPositive(x, y, 1.0);
    }
    return PowOfOthers(x, y);
}

double ExactPowerOfTen(std::int32_t k) {
    using exact_math_tables::kPowerOfTenHighest;
    using exact_math_tables::kPowerOfTenLowest;
    if (k < kPowerOfTenLowest) {
        return 0.0;  // 10^-324 and below lie under half the least subnormal
    }
    if (k > kPowerOfTenHighest) {
        return kInfinity;
    }
    return exact_math_tables::kPowerOfTenTable[k - kPowerOfTenLowest];
}
