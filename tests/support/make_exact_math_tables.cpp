// Writes support/exact_math_tables.h to standard output: the tables of the
// exact mathematical functions, each entry rounded once from MPFR's value at
// 256 bits. The test exact_math_tables_current compares its output with the
// committed header, so the header cannot drift from what this program says.
#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr mpfr_prec_t kPrecision = 256;

// 2^(j/entries) = hi (1 + tail) for j = 0 to entries - 1: hi rounded once,
// and the rest relative to hi, rounded once (|tail| <= 2^-53), in two
// arrays so that an entry is found with one scaled index.
void ExpQuickTable(int entries) {
    std::printf("// 2^(j/%d) = hi[j] (1 + tail[j]), j = 0 to %d.\n", entries, entries - 1);
    std::printf("inline constexpr ExpQuickTable kExpQuickTable = {{\n");
    mpfr_t v;
    mpfr_t rest;
    mpfr_init2(v, kPrecision);
    mpfr_init2(rest, kPrecision);
    std::vector<double> tails;
    for (int j = 0; j < entries; ++j) {
        mpfr_set_si(v, j, MPFR_RNDN);
        mpfr_div_ui(v, v, static_cast<unsigned long>(entries), MPFR_RNDN);  // exact
        mpfr_exp2(v, v, MPFR_RNDN);
        const double hi = mpfr_get_d(v, MPFR_RNDN);
        mpfr_sub_d(rest, v, hi, MPFR_RNDN);
        mpfr_div_d(rest, rest, hi, MPFR_RNDN);
        tails.push_back(mpfr_get_d(rest, MPFR_RNDN));
        std::printf("    %a,\n", hi);
    }
    std::printf("}, {\n");
    for (const double tail : tails) {
        std::printf("    %a,\n", tail);
    }
    std::printf("}};\n\n");
    mpfr_clear(v);
    mpfr_clear(rest);
}

// x rounded to a multiple of 2^-bits.
double RoundToMultiple(const mpfr_t x, int bits) {
    mpfr_t r;
    mpfr_init2(r, kPrecision);
    mpfr_mul_2si(r, x, bits, MPFR_RNDN);
    mpfr_rint(r, r, MPFR_RNDN);
    mpfr_mul_2si(r, r, -bits, MPFR_RNDN);
    const double d = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clear(r);
    return d;
}

// Entry i serves the reduced arguments z in [0.6875, 1.375) whose bits,
// less those of 0.6875, have i in bits 44 to 51: widths 2^-9 below 1 and
// 2^-8 above. c is 1 / (the interval's midpoint) rounded to a multiple of
// 2^-12, and with oneNearOne 1 for the two intervals that touch 1, so that
// near 1 nothing cancels. -log(c) = hi + lo with hi a multiple of 2^-42, like
// k ln 2's leading part, so that their sum and the reduced argument's are
// exact.
struct LogEntry {
    double c;
    double hi;
    double lo;
};

std::vector<LogEntry> LogEntries(bool oneNearOne) {
    std::vector<LogEntry> entries;
    mpfr_t v;
    mpfr_t c;
    mpfr_t rest;
    mpfr_init2(v, kPrecision);
    mpfr_init2(c, kPrecision);
    mpfr_init2(rest, kPrecision);
    constexpr std::uint64_t kOffset = 0x3fe6000000000000;
    for (std::uint64_t i = 0; i < 256; ++i) {
        const double lower = std::bit_cast<double>(kOffset + (i << 44));
        const double upper = std::bit_cast<double>(kOffset + ((i + 1) << 44));
        double cd = 1.0;
        if (!oneNearOne || !(upper == 1.0 || lower == 1.0)) {
            mpfr_set_d(v, lower, MPFR_RNDN);
            mpfr_add_d(v, v, upper, MPFR_RNDN);  // exact at 256 bits
            mpfr_ui_div(v, 2, v, MPFR_RNDN);
            cd = RoundToMultiple(v, 12);
        }
        mpfr_set_d(c, cd, MPFR_RNDN);
        mpfr_log(v, c, MPFR_RNDN);
        mpfr_neg(v, v, MPFR_RNDN);
        if (mpfr_zero_p(v) != 0) {
            mpfr_set_zero(v, 1);  // +0, not -0
        }
        const double hi = RoundToMultiple(v, 42);
        mpfr_sub_d(rest, v, hi, MPFR_RNDN);
        entries.push_back({cd, hi, mpfr_get_d(rest, MPFR_RNDN)});
    }
    mpfr_clear(v);
    mpfr_clear(c);
    mpfr_clear(rest);
    return entries;
}

void LogTable() {
    std::printf(
        "// For the reduced arguments z of interval i: c, a multiple of 2^-12 (so\n"
        "// that z * c splits into exact products), and -log(c) = hi + lo with hi a\n"
        "// multiple of 2^-42; c is 1 for the two intervals that touch 1.\n");
    std::printf("inline constexpr LogEntry kLogTable[256] = {\n");
    for (const LogEntry& e : LogEntries(true)) {
        std::printf("    {%a, %a, %a},\n", e.c, e.hi, e.lo);
    }
    std::printf("};\n\n");
}

// The same with c near 1 / (the midpoint) for every interval, in three
// arrays so that an entry is found with one scaled index.
void LogFirstTable() {
    std::printf("// The same with c the rounded reciprocal of the midpoint for every interval.\n");
    const std::vector<LogEntry> entries = LogEntries(false);
    std::printf("inline constexpr LogFirstTable kLogFirstTable = {{\n");
    for (const LogEntry& e : entries) {
        std::printf("    %a,\n", e.c);
    }
    std::printf("}, {\n");
    for (const LogEntry& e : entries) {
        std::printf("    %a,\n", e.hi);
    }
    std::printf("}, {\n");
    for (const LogEntry& e : entries) {
        std::printf("    %a,\n", e.lo);
    }
    std::printf("}};\n\n");
}

}  // namespace

// 10^k rounded once to a double, k = -323 to 308 (10^-324 and below round
// to 0, 10^309 and above overflow): 53 bits in the exponent range of
// doubles, subnormals rounded in place.
void PowerOfTenTable() {
    const mpfr_exp_t emin = mpfr_get_emin();
    const mpfr_exp_t emax = mpfr_get_emax();
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    std::printf("// 10^k rounded to nearest, k = kPowerOfTenLowest to kPowerOfTenHighest.\n");
    std::printf("inline constexpr int kPowerOfTenLowest = -323;\n");
    std::printf("inline constexpr int kPowerOfTenHighest = 308;\n");
    std::printf("inline constexpr double kPowerOfTenTable[632] = {\n");
    mpfr_t ten;
    mpfr_t v;
    mpfr_init2(ten, 53);
    mpfr_init2(v, 53);
    mpfr_set_ui(ten, 10, MPFR_RNDN);
    for (long k = -323; k <= 308; ++k) {
        const int inexact = mpfr_pow_si(v, ten, k, MPFR_RNDN);
        mpfr_subnormalize(v, inexact, MPFR_RNDN);
        std::printf("    %a,\n", mpfr_get_d(v, MPFR_RNDN));
    }
    std::printf("};\n\n");
    mpfr_clear(ten);
    mpfr_clear(v);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
}

int main() {
    std::printf(
        "// Tables of the exact mathematical functions (support/exact_math.cpp).\n"
        "// Generated by tests/support/make_exact_math_tables.cpp from MPFR; do not\n"
        "// edit: the test exact_math_tables_current fails when this file differs.\n"
        "// clang-format off\n"
        "#pragma once\n\n"
        "namespace exact_math_tables {\n\n"
        "struct ExpQuickTable {\n    double hi[1024];\n    double tail[1024];\n};\n\n"
        "struct LogEntry {\n    double c;\n    double minusLogHi;\n    double minusLogLo;\n};\n\n"
        "struct LogFirstTable {\n    double c[256];\n    double minusLogHi[256];\n    double "
        "minusLogLo[256];\n};\n\n");
    ExpQuickTable(1024);  // the size in the struct above
    LogTable();
    LogFirstTable();
    PowerOfTenTable();
    std::printf("}  // namespace exact_math_tables\n");
    return 0;
}
