/*
 * Builds the pieces of messages as new strings, so that no result refers to its arguments.
 */
#include "host/simulate/text.h"

#include <cstdio>

namespace rovesk::simulate {

std::string Quoted(std::string_view text) {
    // Appended piece by piece: g++ 12 at -O3 misreads "'" + std::string as an
    // overlapping copy (-Wrestrict).
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}

std::string FormatValue(double value) {
    // The longest text, such as -1.23456789e-308, takes 16 characters and the zero, so 32 hold it.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string JoinList(const std::vector<std::string>& items, std::size_t most) {
    const std::size_t shown = items.size() > most ? most : items.size();
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            // The "and" goes before the true last item: five items with most 2 give "a, b and 3
            // more".
            text += i + 1 == items.size() ? " and " : ", ";
        }
        text += items[i];
    }
    if (shown < items.size()) {
        text += " and " + std::to_string(items.size() - shown) + " more";
    }
    return text;
}

}  // namespace rovesk::simulate
