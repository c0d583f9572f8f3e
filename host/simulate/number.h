// Numbers in netlists and on the command line, read as every component of the
// family reads them: ‹1.5k› is 1500, ‹20m› is 0.02 (m and M are both milli),
// ‹-3,2e-4› is -0.00032.
#pragma once

#include <optional>
#include <string_view>

namespace rovesk::simulate {

// The value of the token, or nothing when it is no number.
std::optional<double> ReadNumber(std::string_view token);

}  // namespace rovesk::simulate
