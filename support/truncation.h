// The family's one conversion of a double to an integer.
#pragma once

#include <cstdint>
#include <limits>

// Truncates value toward zero into a signed 32-bit integer (-3.7 gives -3).
// NaN, the infinities and every value whose truncation lies outside
// -2147483648 to 2147483647 give -2147483648. Defined for every input.
constexpr std::int32_t TruncateToInt32(double value) noexcept {
    // Both bounds are exact doubles; NaN fails both comparisons.
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<std::int32_t>(value);
    }
    return std::numeric_limits<std::int32_t>::min();
}
