#include "host/simulate/number.h"

#include <string>

#include "support/parse.h"

namespace rovesk::simulate {

std::optional<double> ReadNumber(std::string_view token) {
    const std::string text(token);  // the parser reads a zero-terminated text
    if (ParseNumber(text.c_str()) == 0) {
        return std::nullopt;
    }
    return parseResult.doubleValue;
}

}  // namespace rovesk::simulate
