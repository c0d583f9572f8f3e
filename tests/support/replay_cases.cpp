/*
 * Runs the functions listed in kFunctions on reproducible pseudo-random arguments and folds the
 * bits of their results into a 64-bit hash per function and block. ComputeDigests seeds a
 * generator from the function's name and the block number, and the table's lambdas draw arguments
 * from it and hand results to a sink. DescribeCase repeats the same draws with a sink that also
 * writes text, so that a single case can be looked at. The cases of a block share one stream of
 * draws, so a change in the number, order or range of draws alters the cases after it and with
 * them the digest.
 */
#include "tests/support/replay_cases.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/characteristics.h"
#include "support/checks.h"
#include "support/exact_math.h"
#include "support/parse.h"

namespace replay {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Also the one NaN that Sink::Result hashes in place of any other.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// SplitMix64: the same sequence on every platform.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        // The increment is odd and the sum wraps at 2^64, so the state takes all 2^64 values
        // before it repeats, whatever the seed.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    // 0 to n - 1 (n small, the bias negligible).
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // Uniform in [low, high): an exact 53-bit fraction, one product and one sum.
    double Uniform(double low, double high) {
        // The shift leaves 53 bits, which a double holds exactly, and the factor 2^-53 only
        // changes the exponent, so the fraction runs from 0 to 1 - 2^-53.
        return low + (high - low) * (static_cast<double>(Next() >> 11) * 0x1p-53);
    }
    // Any bit pattern: every binade, subnormals, infinities and NaNs alike.
    double Bits() { return std::bit_cast<double>(Next()); }
    // A random significand in a random binade 2^low to 2^high, either sign.
    double Binade(int low, int high) {
        // The biased exponent has to stay within 1 to 2046, so low must be at least -1022 and high
        // at most 1023. Binade(-60, 60) gives 963 to 1083. A field of 0 would give zeros and
        // subnormals, 2047 infinities and NaNs, and a negative sum would spill into the sign bit.
        const std::uint64_t exponent =
            static_cast<std::uint64_t>(low + Below(high - low + 1) + 1023);
        // Sign and significand come from separate draws, in separate statements, so that a call
        // takes three draws in a fixed order.
        const std::uint64_t sign = Next() & (std::uint64_t{1} << 63);
        return std::bit_cast<double>(sign | (exponent << 52) |
                                     (Next() & ((std::uint64_t{1} << 52) - 1)));
    }
    // Both ends are included: Integer(-5, 5) draws one of 11 values.
    double Integer(int low, int high) { return static_cast<double>(low + Below(high - low + 1)); }

  private:
    std::uint64_t state_;
};

// Among these are the points near which exp overflows (709.78) and underflows to zero (-745.13)
// and sinh overflows (710.48), the limits of normal and subnormal doubles, and the ends of the
// signed 32-bit range. Edge uses the length as its divisor, so adding, removing or moving an entry
// changes the picks and thereby the digests.
const double kEdges[] = {0.0,
                         -0.0,
                         1.0,
                         -1.0,
                         0.5,
                         -0.5,
                         2.0,
                         -2.0,
                         3.0,
                         10.0,
                         100.0,
                         -100.0,
                         1e16,
                         -1e16,
                         5e15,
                         0x1p-53,
                         -0x1p-53,
                         37.5345,
                         709.782712893384,
                         -745.1332191019411,
                         710.4758600739439,
                         std::numeric_limits<double>::max(),
                         -std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::min(),
                         0x1p-1074,
                         -0x1p-1074,
                         2147483647.0,
                         -2147483648.0,
                         kInf,
                         -kInf,
                         kNaN};

double Edge(Random& r) {
    return kEdges[r.Below(static_cast<int>(std::size(kEdges)))];
}

// An argument of any kind: edges, any bits, wide and moderate magnitudes.
double AnyArgument(Random& r) {
    switch (r.Below(8)) {
        case 0:
            return Edge(r);
        case 1:
            return r.Bits();
        case 2:
            return r.Binade(-60, 60);
        case 3:
            // The lower end is -1022, the lowest normal exponent, so all normal binades can occur;
            // subnormals come from Bits and the edges.
            return r.Binade(-1074 + 52, 1023);
        case 4:
            return r.Integer(-5, 5);
        case 5:
            return r.Uniform(-200.0, 200.0);
        case 6:
            return r.Uniform(-2.0, 2.0);
        default:
            return r.Uniform(-10.0, 10.0);
    }
}

// Mostly the values a curve's parameters take in use, now and then anything.
double Parameter(Random& r, double low, double high) {
    // One draw in four ignores low and high, so a caller must expect infinities, NaNs and values
    // of either sign even where the range is, say, 0 to 4.
    return r.Below(4) == 0 ? AnyArgument(r) : r.Uniform(low, high);
}

// FNV-1a over the bytes of the results.
class Sink {
  public:
    // The flag only adds text; the hash comes out the same with it or without it.
    explicit Sink(bool describe) : describe_(describe) {}

    // Returns the argument unchanged, so that a case can record it in the middle of an expression.
    // Arguments do not enter the hash, only results do.
    double Arg(double x) {
        if (describe_) {
            Append("arg", x);
        }
        return x;
    }
    std::int32_t Arg(std::int32_t x) {
        if (describe_) {
            text_ += " arg " + std::to_string(x);
        }
        return x;
    }
    // The reference returned is the caller's own string, so a c_str() taken from it lasts as long
    // as that string does.
    const std::string& Arg(const std::string& s) {
        if (describe_) {
            text_ += " text <" + s + ">";
        }
        return s;
    }
    // Any NaN counts as one: IEEE 754 leaves the sign and payload of a NaN
    // result open, and compilers commute the operands of a sum or turn a
    // product with -1 into a negation as their inlining falls out, so the
    // NaN that comes out of two NaNs differs from build to build.
    void Result(double x) {
        // Only a NaN differs from itself. Zeros pass unchanged, so -0 and +0 hash differently.
        if (x != x) {
            x = kNaN;
        }
        Mix(&x, sizeof x);
        if (describe_) {
            Append("result", x);
        }
    }
    void Result(std::int32_t x) {
        Mix(&x, sizeof x);
        if (describe_) {
            text_ += " result " + std::to_string(x);
        }
    }
    void Result(const ParseResult& record) {
        // Padding bytes could hold anything and would make the hash vary between runs. The record
        // goes in as raw bytes, without the NaN replacement used for a single double.
        static_assert(sizeof(ParseResult) == 40, "no padding: every byte is a field");
        Mix(&record, sizeof record);
        if (describe_) {
            text_ += " record {" + std::to_string(record.nonBlank) + ", " +
                     std::to_string(record.valid) + ", " + std::to_string(record.isQuit) + ", " +
                     std::to_string(record.isHelp) + ", " + std::to_string(record.isYes) + ", " +
                     std::to_string(record.isNo) + ", " + std::to_string(record.intValue) + ",";
            // Widening is exact, but the bits written are those of the double: 1.5f appears as
            // 0x3ff8000000000000, not as 0x3fc00000.
            Append("", static_cast<double>(record.floatValue));
            Append(",", record.doubleValue);
            text_ += "}";
        }
    }

    std::uint64_t Value() const { return hash_; }
    // Drops the text only; the hash goes on from where it was.
    void Clear() { text_.clear(); }
    const std::string& Text() const { return text_; }

  private:
    // The buffer fits a ParseResult, the largest value passed in; a larger type needs a larger
    // buffer. Bytes are taken in memory order, and each step depends on the hash so far, so the
    // order of results counts as well as their values.
    void Mix(const void* data, std::size_t size) {
        unsigned char bytes[sizeof(ParseResult)];
        std::memcpy(bytes, data, size);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ = (hash_ ^ bytes[i]) * 0x100000001b3;
        }
    }
    // Writes the bits in hexadecimal, so that neighbouring doubles and the two zeros can be told
    // apart. With the longest label, "result", this takes 26 characters and the terminator.
    void Append(const char* label, double x) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, " %s 0x%016llx", label,
                      static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
        text_ += buffer;
    }

    bool describe_;
    std::uint64_t hash_ = 0xcbf29ce484222325;
    std::string text_;
};

// A text the way a user might type it into a prompt: blanks, signs, digits
// with a point or a comma, exponents, unit prefixes, answers and stray
// characters, now and then a long run of digits.
std::string Text(Random& r) {
    // With e and E among the prefixes, some texts have an exponent mark with at most one character
    // after it.
    static const char kPrefixes[] = "fpnumkKMgGtTeE";
    static const char kStray[] = " +-.,eE0123456789qQ?yYjJnNxa\t";
    std::string s;
    if (r.Below(8) == 0) {
        const int length = r.Below(12);
        for (int i = 0; i < length; ++i) {
            // The - 1 leaves out the array's terminating NUL, which would end the text early for a
            // parser that reads a C string.
            s += kStray[r.Below(static_cast<int>(sizeof kStray) - 1)];
        }
        return s;
    }
    // The count is drawn once, in the initializer, so there are 0 to 2 blanks.
    for (int i = r.Below(3); i > 0; --i) {
        s += ' ';
    }
    if (r.Below(3) == 0) {
        s += r.Below(2) == 0 ? '-' : '+';
    }
    // Adds 0 to most digits, so the part before or after the separator may be empty, as in ".5" or
    // "-.".
    const auto digits = [&](int most) {
        for (int i = r.Below(most + 1); i > 0; --i) {
            s += static_cast<char>('0' + r.Below(10));
        }
    };
    // The longest text has 2 + 1 + 40 + 1 + 30 + 6 + 1 = 81 characters; the scan limit of 127 is
    // the subject of parse_test.cpp.
    digits(r.Below(6) == 0 ? 40 : 8);
    if (r.Below(2) == 0) {
        s += r.Below(3) == 0 ? ',' : '.';
        digits(r.Below(4) == 0 ? 30 : 8);
    }
    switch (r.Below(4)) {
        case 0:
            s += r.Below(2) == 0 ? 'e' : 'E';
            if (r.Below(2) == 0) {
                s += r.Below(2) == 0 ? '-' : '+';
            }
            // Exponents reach 9999, far beyond the scale limit of 308, and may also lack digits
            // altogether.
            digits(4);
            break;
        case 1:
            s += kPrefixes[r.Below(static_cast<int>(sizeof kPrefixes) - 1)];
            break;
        default:
            break;
    }
    if (r.Below(6) == 0) {
        s += kStray[r.Below(static_cast<int>(sizeof kStray) - 1)];
    }
    return s;
}

using CaseFunction = void (*)(Random&, Sink&);

// The name enters the seed, so renaming an entry gives it other cases and another digest. The
// lambdas capture nothing, which lets them convert to plain function pointers.
struct Function {
    const char* name;
    CaseFunction run;
};

// clang-format off
const Function kFunctions[] = {
    {"ExactExp", [](Random& r, Sink& s) {
        double x = 0.0;
        switch (r.Below(4)) {
            // The range passes both the overflow and the underflow threshold of exp.
            case 0: x = r.Uniform(-750.0, 712.0); break;
            case 1: x = r.Binade(-70, 9); break;
            case 2: x = r.Bits(); break;
            default: x = Edge(r); break;
        }
        s.Result(ExactExp(s.Arg(x)));
    }},
    {"ExactLog", [](Random& r, Sink& s) {
        double x = 0.0;
        switch (r.Below(4)) {
            // The shift clears the sign bit, which leaves any non-negative bit pattern, infinity
            // and NaNs included.
            case 0: x = std::bit_cast<double>(r.Next() >> 1); break;
            case 1: x = r.Uniform(0.5, 2.0); break;
            // The logarithm table's intervals are 2^-9 wide below 1 and 2^-8 above, so this range
            // spans the two nearest on either side.
            case 2: x = r.Uniform(1.0 - 0x1p-8, 1.0 + 0x1p-7); break;
            default: x = AnyArgument(r); break;
        }
        s.Result(ExactLog(s.Arg(x)));
    }},
    {"ExactSinh", [](Random& r, Sink& s) {
        double x = 0.0;
        switch (r.Below(4)) {
            case 0: x = r.Uniform(-712.0, 712.0); break;
            case 1: x = r.Binade(-30, 9); break;
            case 2: x = r.Uniform(-1.0, 1.0); break;
            default: x = AnyArgument(r); break;
        }
        s.Result(ExactSinh(s.Arg(x)));
    }},
    {"ExactPow", [](Random& r, Sink& s) {
        double x = 0.0;
        switch (r.Below(4)) {
            case 0: x = std::bit_cast<double>(r.Next() >> 1); break;
            case 1: x = r.Uniform(0.9, 1.1); break;
            case 2: x = r.Uniform(-10.0, 10.0); break;
            default: x = AnyArgument(r); break;
        }
        double y = 0.0;
        switch (r.Below(5)) {
            // Makes x^y about e^t with t from -760 to 730, so results fall over the whole range of
            // doubles and a little past both ends. For x = 2, y runs from about -1096 to 1053. The
            // arguments depend on ExactLog here, so a change in its results can change the
            // ExactPow digest too.
            case 0: y = r.Uniform(-760.0, 730.0) / ExactLog(x < 0.0 ? -x : x); break;
            case 1: y = r.Uniform(-4.0, 4.0); break;
            case 2: y = r.Integer(-40, 40); break;
            case 3: y = r.Binade(-80, 70); break;
            default: y = AnyArgument(r); break;
        }
        s.Result(ExactPow(s.Arg(x), s.Arg(y)));
    }},
    {"ExactPowerOfTen", [](Random& r, Sink& s) {
        // Every exponent the parser can ask for, and now and then any.
        const bool any = r.Below(4) == 0;
        // The subtraction is unsigned and wraps: a remainder of 0 becomes 2^64 - 400, which the
        // cast turns into -400. The usual range is thus -400 to 400; otherwise the low 32 bits of
        // the draw are taken as they are.
        const auto k = static_cast<std::int32_t>(any ? r.Next() : r.Next() % 801 - 400);
        s.Result(ExactPowerOfTen(s.Arg(k)));
    }},
    {"ClampedAsinh", [](Random& r, Sink& s) {
        s.Result(ClampedAsinh(s.Arg(AnyArgument(r))));
    }},
    {"AsinhCharacteristic", [](Random& r, Sink& s) {
        // Arguments are drawn in statements of their own, because C++ leaves open the order in
        // which a call's arguments are evaluated and the draws must keep one order.
        const double x = s.Arg(Parameter(r, -20.0, 20.0));
        const double slope = s.Arg(Parameter(r, -5.0, 5.0));
        const double scale = s.Arg(r.Below(2) == 0 ? r.Binade(-10, 10) : Parameter(r, -3.0, 3.0));
        const double x0 = s.Arg(Parameter(r, -5.0, 5.0));
        const double k0 = s.Arg(Parameter(r, -5.0, 5.0));
        s.Result(AsinhCharacteristic(x, slope, scale, x0, k0));
    }},
    {"LinearCharacteristic", [](Random& r, Sink& s) {
        const double x = s.Arg(Parameter(r, -20.0, 20.0));
        const double slope = s.Arg(Parameter(r, -5.0, 5.0));
        const double x0 = s.Arg(Parameter(r, -5.0, 5.0));
        const double k0 = s.Arg(Parameter(r, -5.0, 5.0));
        s.Result(LinearCharacteristic(x, slope, x0, k0));
    }},
    {"SinhCharacteristic", [](Random& r, Sink& s) {
        const double x = s.Arg(Parameter(r, -50.0, 50.0));
        const double slope = s.Arg(Parameter(r, -5.0, 5.0));
        const double scale = s.Arg(r.Below(2) == 0 ? r.Binade(-10, 3) : Parameter(r, -3.0, 3.0));
        const double x0 = s.Arg(Parameter(r, -5.0, 5.0));
        const double k0 = s.Arg(Parameter(r, -5.0, 5.0));
        s.Result(SinhCharacteristic(x, slope, scale, x0, k0));
    }},
    {"PowerCharacteristic", [](Random& r, Sink& s) {
        const double x = s.Arg(Parameter(r, -20.0, 20.0));
        const double offset = s.Arg(Parameter(r, -5.0, 5.0));
        const double linear = s.Arg(Parameter(r, -5.0, 5.0));
        const double power = s.Arg(Parameter(r, -5.0, 5.0));
        // Whole exponents get a share of their own, since a negative base has a real power for
        // them and a uniform draw would hardly ever hit one.
        const double exponent = s.Arg(r.Below(3) == 0 ? r.Integer(-4, 6) : Parameter(r, -3.0, 4.0));
        const double x0 = s.Arg(Parameter(r, -5.0, 5.0));
        const double k0 = s.Arg(Parameter(r, -5.0, 5.0));
        const bool useSign = s.Arg(r.Below(2)) != 0;
        s.Result(PowerCharacteristic(x, offset, linear, power, exponent, x0, k0, useSign));
    }},
    {"GuardedPow", [](Random& r, Sink& s) {
        const double base = s.Arg(r.Below(2) == 0 ? r.Uniform(0.0, 100.0) : AnyArgument(r));
        const double exponent = s.Arg(r.Below(3) == 0 ? r.Integer(-40, 40) : Parameter(r, -4.0, 4.0));
        s.Result(GuardedPow(base, exponent));
    }},
    {"ExponentialTransition", [](Random& r, Sink& s) {
        const double x = s.Arg(Parameter(r, -10.0, 10.0));
        const double outer = s.Arg(Parameter(r, -5.0, 5.0));
        const double centre = s.Arg(Parameter(r, -5.0, 5.0));
        // Here whole exponents are the common case, three in four.
        const double exponent = s.Arg(r.Below(4) != 0 ? r.Integer(-2, 6) : Parameter(r, 0.0, 4.0));
        const double spread = s.Arg(Parameter(r, 0.0, 4.0));
        const double upper = s.Arg(Parameter(r, 0.0, 5.0));
        const double lower = s.Arg(Parameter(r, -5.0, 0.0));
        s.Result(ExponentialTransition(x, outer, centre, exponent, spread, upper, lower));
    }},
    {"MatchesParity", [](Random& r, Sink& s) {
        const double value = s.Arg(r.Below(2) == 0 ? r.Integer(-50, 50) : AnyArgument(r));
        const std::int32_t selector = s.Arg(static_cast<std::int32_t>(r.Below(9)) - 3);
        s.Result(static_cast<std::int32_t>(MatchesParity(0.0, value, 0.0, selector)));
    }},
    {"IsWholeNumber", [](Random& r, Sink& s) {
        const double value = s.Arg(r.Below(2) == 0 ? r.Integer(-50, 50) : AnyArgument(r));
        s.Result(static_cast<std::int32_t>(IsWholeNumber(0.0, value)));
    }},
    {"RelativeChangeExceeded", [](Random& r, Sink& s) {
        double v[6];
        for (double& d : v) {
            d = s.Arg(Parameter(r, -3.0, 3.0));
        }
        s.Result(static_cast<std::int32_t>(RelativeChangeExceeded(v[0], v[1], v[2], v[3], v[4], v[5])));
    }},
    {"ReplaceMarkedValue", [](Random& r, Sink& s) {
        const double marker = s.Arg(AnyArgument(r));
        // Two independent draws would seldom agree, so half the cases reuse the marker itself. It
        // may be a NaN, which equals nothing, not even itself.
        const double value = s.Arg(r.Below(2) == 0 ? marker : AnyArgument(r));
        const double replacement = s.Arg(AnyArgument(r));
        s.Result(ReplaceMarkedValue(value, marker, replacement));
    }},
    {"WrapToPeriod", [](Random& r, Sink& s) {
        const double value = s.Arg(Parameter(r, -100.0, 100.0));
        const double period = s.Arg(Parameter(r, 0.0, 10.0));
        const bool centred = s.Arg(r.Below(2)) != 0;
        s.Result(WrapToPeriod(value, period, centred));
    }},
    {"ClassifyRangeValue", [](Random& r, Sink& s) {
        const double lower = s.Arg(Parameter(r, -10.0, 0.0));
        const double upper = s.Arg(Parameter(r, 0.0, 10.0));
        // Half the references lie exactly on a bound, and half the values below equal the
        // reference, so that comparisons are often tried at equality.
        const double reference = s.Arg(r.Below(2) == 0 ? (r.Below(2) == 0 ? lower : upper)
                                                       : Parameter(r, -10.0, 10.0));
        const double value = s.Arg(r.Below(2) == 0 ? reference : Parameter(r, -12.0, 12.0));
        const std::int32_t kind = s.Arg(static_cast<std::int32_t>(r.Below(80)) - 10);
        s.Result(ClassifyRangeValue(0.0, value, lower, upper, reference, kind));
    }},
    {"SignWithDeadBand", [](Random& r, Sink& s) {
        const double value = s.Arg(AnyArgument(r));
        const double band = s.Arg(Parameter(r, 0.0, 3.0));
        s.Result(SignWithDeadBand(value, band));
    }},
    {"ParseText", [](Random& r, Sink& s) {
        const std::string text = Text(r);
        ParseText(s.Arg(text).c_str());
        s.Result(parseResult);
    }},
    {"ParseNumber", [](Random& r, Sink& s) {
        const std::string text = Text(r);
        s.Result(ParseNumber(s.Arg(text).c_str()));
        // The record is hashed after the return value, so a change in what ParseNumber leaves in
        // parseResult shows up as well.
        s.Result(parseResult);
    }},
};
// clang-format on

std::uint64_t Seed(const char* name, int block) {
    // The seed depends on the name and block alone, not on the place in kFunctions, so entries can
    // be added or moved without changing the cases of the others. Blocks of one function start 1
    // apart, and the mixing in Random::Next makes their sequences unlike.
    std::uint64_t seed = 0x243f6a8885a308d3;
    for (const char* c = name; *c != '\0'; ++c) {
        seed = (seed ^ static_cast<unsigned char>(*c)) * 0x100000001b3;
    }
    return seed + static_cast<std::uint64_t>(block);
}

}  // namespace

std::vector<Digest> ComputeDigests() {
    std::vector<Digest> digests;
    for (const Function& f : kFunctions) {
        for (int block = 0; block < kBlocks; ++block) {
            // A fresh generator and sink for each block keep blocks independent, so that a
            // difference points to one block and that block can be replayed alone.
            Random random(Seed(f.name, block));
            Sink sink(false);
            for (int i = 0; i < kCasesPerBlock; ++i) {
                f.run(random, sink);
            }
            digests.push_back({f.name, block, sink.Value()});
        }
    }
    return digests;
}

// The index counts from 0 within the block. An unknown name gives a message instead of a case.
std::string DescribeCase(const std::string& function, int block, int index) {
    for (const Function& f : kFunctions) {
        if (function == f.name) {
            Random random(Seed(f.name, block));
            Sink sink(true);
            // Cases take varying numbers of draws, so the earlier ones have to be run to bring the
            // generator to the right state. Clearing before each run leaves only the last case's
            // text.
            for (int i = 0; i <= index; ++i) {
                sink.Clear();
                f.run(random, sink);
            }
            return function + sink.Text();
        }
    }
    return function + ": no such function";
}

}  // namespace replay
