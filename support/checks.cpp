#include "support/checks.h"

#include <cmath>
#include <cstdint>

#include "support/truncation.h"

namespace {

// Nudges that ClassifyRangeValue tries around a value equal to the reference.
constexpr double kNudge = 1e-16;
constexpr double kUpwardFactor = 1.000000000000001;
constexpr double kDownwardFactor = 0.999999999999999;
static_assert(kUpwardFactor == 1.0 + 5.0 * 0x1p-52);
static_assert(kDownwardFactor == 1.0 - 9.0 * 0x1p-53);

// The test range of the code rules: the values that a signed 32-bit integer holds.
constexpr double kWholeRangeLower = -2147483648.0;
constexpr double kWholeRangeUpper = 2147483647.0;

// value - n * period with n the truncation of value / period, or value itself
// when the quotient truncates outside the signed 32-bit range. A quotient q is
// inside exactly when it lies within 1 of its truncation: out of range,
// TruncateToInt32 gives -2147483648, at least 1 away from any such q (and NaN
// fails the comparison).
double RemoveWholePeriods(double value, double period) {
    const double quotient = value / period;
    const double periods = static_cast<double>(TruncateToInt32(quotient));
    if (!(std::fabs(quotient - periods) < 1.0)) {
        return value;
    }
    return value - periods * period;
}

std::int32_t RangeTest(double value, double lower, double upper, double reference) {
    const double f = LimitToRange(value, lower, upper);
    const std::int32_t inside = f == value ? 1 : 0;
    if (f != reference) {
        return inside;
    }
    double up = f + kNudge;
    if (!(up > f)) {
        up = f * kUpwardFactor;
    }
    if (LimitToRange(up, lower, upper) == up) {
        return 0;
    }
    double down = f - kNudge;
    if (!(f > down)) {
        down = f * kDownwardFactor;
    }
    if (LimitToRange(down, lower, upper) == down) {
        return 0;
    }
    return -1;
}

std::int32_t CodeRules(double value, double reference, std::int32_t kindCode) {
    if (kindCode % 10 == 0) {
        return 1;
    }
    if (reference == 0.0) {
        return -1;
    }
    if (kindCode >= 21 && kindCode <= 40) {
        return 0;
    }
    const double limited = LimitToRange(value, kWholeRangeLower, kWholeRangeUpper);
    return limited == value && IsWholeNumber(0.0, limited) ? 1 : 0;
}

}  // namespace

bool MatchesParity(double, double value, double, std::int32_t selector) {
    const std::int32_t n = TruncateToInt32(value);
    const bool odd = n % 2 != 0;
    return selector <= 1 ? odd : !odd;
}

bool RelativeChangeExceeded(double value1, double reference1, double value2, double reference2,
                            double value3, double reference3) {
    const double values[] = {value1, value2, value3};
    const double references[] = {reference1, reference2, reference3};
    for (int i = 0; i < 3; ++i) {
        if (references[i] != 0.0 &&
            std::fabs((values[i] - references[i]) / references[i]) > RelativeChangeLimit) {
            return true;
        }
    }
    for (const double reference : references) {
        if (reference != 0.0) {
            return false;
        }
    }
    return value1 != 0.0 || value2 != 0.0 || value3 != 0.0;
}

double ReplaceMarkedValue(double value, double marker, double replacement) {
    return value == marker ? replacement : value;
}

double WrapToPeriod(double value, double period, bool centred) {
    if (value > period) {
        value = RemoveWholePeriods(value, period);
    }
    if (value < -period) {
        value = RemoveWholePeriods(value, period);
    }
    if (centred && value > period * 0.5) {
        value = value - period;
    }
    if (centred && value < period * -0.5) {
        value = value + period;
    }
    return value;
}

std::int32_t ClassifyRangeValue(double, double value, double lower, double upper, double reference,
                                std::int32_t kindCode) {
    if (kindCode <= 0) {
        return RangeTest(value, lower, upper, reference);
    }
    return CodeRules(value, reference, kindCode);
}

std::int32_t SignWithDeadBand(double value, double deadBand) {
    if (value > deadBand) {
        return 1;
    }
    if (value < -deadBand) {
        return -1;
    }
    return 0;
}
