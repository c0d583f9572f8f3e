/*
 * Ranks known names by how few edits separate them from one that was not found, and words the
 * result as a hint. EditDistance scores one pair of names, and NearestNames scores each candidate
 * and copies out the best. The overload for strings only makes views and hands them on, and
 * NearestText quotes what that returns. Nothing is kept between calls.
 */
#include "host/nearest.h"

#include <algorithm>
#include <numeric>

namespace rovesk::host {

// Three rows of the table of distances between prefixes, the swap of two
// neighbours looking two rows back.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    // After i characters of `a`, last[j] is the distance from them to the first j characters of
    // `b`.
    std::vector<std::size_t> beforeLast(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    // From an empty prefix of `a`, j characters take j insertions.
    std::iota(last.begin(), last.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, replace});
            // For "setp" and "step" this applies at i = 3, j = 3: beforeLast[1] is 0, so the swap
            // costs 1, where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                row[j] = std::min(row[j], beforeLast[j - 2] + 1);
            }
        }
        // The two swaps rotate the rows: the finished row becomes `last`, and the oldest becomes
        // `row`, to be overwritten.
        std::swap(beforeLast, last);
        std::swap(last, row);
    }
    // The final row sits in `last` after the rotation; with an empty `a` it is still the starting
    // row, giving b.size().
    return last[b.size()];
}

std::vector<std::string> NearestNames(std::string_view name,
                                      std::span<const std::string_view> candidates,
                                      std::size_t most) {
    std::vector<std::pair<std::size_t, std::size_t>> byDistance;  // distance, index
    byDistance.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        byDistance.emplace_back(EditDistance(name, candidates[i]), i);
    }
    const std::size_t shown = std::min(most, byDistance.size());
    // Pairs compare by distance, then by index, so ties keep the candidates' order although
    // partial_sort is not stable.
    std::partial_sort(byDistance.begin(), byDistance.begin() + static_cast<std::ptrdiff_t>(shown),
                      byDistance.end());
    std::vector<std::string> nearest;
    for (std::size_t k = 0; k < shown; ++k) {
        nearest.emplace_back(candidates[byDistance[k].second]);
    }
    return nearest;
}

std::vector<std::string> NearestNames(std::string_view name,
                                      std::span<const std::string> candidates, std::size_t most) {
    const std::vector<std::string_view> views(candidates.begin(), candidates.end());
    return NearestNames(name, views, most);
}

std::string NearestText(std::string_view name, std::span<const std::string> candidates,
                        std::size_t most) {
    const std::vector<std::string> nearest = NearestNames(name, candidates, most);
    std::string text = nearest.empty()       ? ""
                       : nearest.size() == 1 ? "the nearest is "
                                             : "the nearest are ";
    for (std::size_t i = 0; i < nearest.size(); ++i) {
        text += i == 0 ? "" : i + 1 == nearest.size() ? " and " : ", ";
        text += '\'';
        text += nearest[i];
        text += '\'';
    }
    return text;
}

}  // namespace rovesk::host
