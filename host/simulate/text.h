// Pieces of the simulator's messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rovesk::simulate {

// 'text', in single quotes.
std::string Quoted(std::string_view text);

// A value as messages show it: nine significant digits, "inf", "-inf", "nan".
std::string FormatValue(double value);

// "a", "a and b", "a, b and c"; beyond `most` items the rest are counted:
// "a, b and 3 more".
std::string JoinList(const std::vector<std::string>& items, std::size_t most);

}  // namespace rovesk::simulate
