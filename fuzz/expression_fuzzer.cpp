// Reads arbitrary bytes as an expression. Besides never crashing, every
// evaluation keeps the grammar's invariants: a fault lies within the text
// and gives no value, a value is finite, and a value keeps itself in
// parentheses and turns to its negation behind a minus.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "host/simulate/expression.h"

namespace {

void Require(bool condition, const char* invariant, std::string_view text) {
    if (!condition) {
        std::fprintf(stderr, "expression invariant violated: %s: '%.*s'\n", invariant,
                     static_cast<int>(text.size()), text.data());
        std::abort();
    }
}

// Parameters of one letter: a is 0.5, b is 1, ... z is 13.
std::optional<double> Parameter(std::string_view name) {
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        return 0.5 * (name[0] - 'a' + 1);
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace simulate = rovesk::simulate;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const simulate::ExpressionValue value = simulate::Evaluate(text, &Parameter);
    if (value.fault) {
        Require(value.fault->offset <= text.size(), "a fault lies within the text", text);
        Require(value.value == 0.0, "a fault gives no value", text);
        return 0;
    }
    Require(std::isfinite(value.value), "a value is finite", text);
    const simulate::ExpressionValue grouped = simulate::Evaluate("(" + text + ")", &Parameter);
    if (!grouped.fault) {  // one level deeper may be one too deep
        Require(grouped.value == value.value, "(x) is x", text);
    }
    const simulate::ExpressionValue negated = simulate::Evaluate("-(" + text + ")", &Parameter);
    if (!negated.fault) {
        Require(negated.value == -value.value, "-(x) is the negation of x", text);
    }
    return 0;
}
