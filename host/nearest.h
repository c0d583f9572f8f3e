// The known names nearest to one that is not known, for the hint after a
// slip: an unknown option, a column or a parameter that is not there.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rovesk::host {

// How many single edits turn `a` into `b`: a character inserted, removed or
// replaced, or two neighbours swapped, each counting one.
std::size_t EditDistance(std::string_view a, std::string_view b);

// Up to `most` of `candidates`, the nearest to `name` first and, at equal
// distance, in their own order; none when there are no candidates.
std::vector<std::string> NearestNames(std::string_view name,
                                      std::span<const std::string_view> candidates,
                                      std::size_t most);
std::vector<std::string> NearestNames(std::string_view name,
                                      std::span<const std::string> candidates, std::size_t most);

// "the nearest is 'a'" or "the nearest are 'a', 'b' and 'c'" of up to `most`
// candidates; "" when there are none.
std::string NearestText(std::string_view name, std::span<const std::string> candidates,
                        std::size_t most);

}  // namespace rovesk::host
