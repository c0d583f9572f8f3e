/*
 * Builds a compressed column matrix from entries in any order and multiplies it by a vector.
 * FromEntries sorts indices rather than the entries themselves, then adds up those that share a
 * place. Multiply relies on the layout this leaves, in which columnStarts[j] up to but not
 * including columnStarts[j + 1] covers the rows and values of column j.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "host/simulate/linear_solver.h"

namespace rovesk::simulate {

SparseMatrix SparseMatrix::FromEntries(std::size_t size, std::span<const MatrixEntry> entries) {
    constexpr auto kMaxIndex = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    // The entry count is bounded too, because columnStarts holds positions among the stored
    // values.
    if (size > kMaxIndex || entries.size() > kMaxIndex) {
        throw std::length_error("a matrix too large for 32-bit indices");
    }
    // Counting sort by column, stable, then by row within each column, so
    // that entries at one place stay in the order given and add in it.
    // Both fit 32 bits, which halves the sort's memory on a large network.
    std::vector<std::uint32_t> starts(size + 1, 0);
    // Counts go one place up, so that the running sum leaves in starts[j] the first position of
    // column j. Columns 2, 0, 2 at size 3 count as {0, 1, 0, 2} and sum to {0, 1, 1, 3}.
    for (const MatrixEntry& e : entries) {
        ++starts[e.column + 1];
    }
    for (std::size_t j = 0; j < size; ++j) {
        starts[j + 1] += starts[j];
    }
    std::vector<std::uint32_t> order(entries.size());
    // A copy that advances as columns fill, while starts keeps the bounds for the row sort. The
    // same three entries give the order 1, 0, 2.
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        order[next[entries[k].column]++] = static_cast<std::uint32_t>(k);
    }

    SparseMatrix matrix;
    matrix.size = size;
    matrix.columnStarts.assign(size + 1, 0);
    matrix.rowIndices.reserve(entries.size());
    matrix.values.reserve(entries.size());
    for (std::size_t j = 0; j < size; ++j) {
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(starts[j]);
        const auto last = order.begin() + static_cast<std::ptrdiff_t>(starts[j + 1]);
        std::stable_sort(first, last, [&entries](std::uint32_t a, std::uint32_t b) {
            return entries[a].row < entries[b].row;
        });
        for (auto k = first; k != last; ++k) {
            const MatrixEntry& e = entries[*k];
            const auto row = static_cast<std::int32_t>(e.row);
            const auto columnStart = static_cast<std::size_t>(matrix.columnStarts[j]);
            // The size test keeps a column's first entry from merging into the previous column
            // when both have the same row. A sum that cancels to zero stays stored, so the pattern
            // depends on the entries' places and not on their values.
            if (matrix.rowIndices.size() > columnStart && matrix.rowIndices.back() == row) {
                matrix.values.back() += e.value;
            } else {
                matrix.rowIndices.push_back(row);
                matrix.values.push_back(e.value);
            }
        }
        matrix.columnStarts[j + 1] = static_cast<std::int32_t>(matrix.rowIndices.size());
    }
    // Places that entries shared take no room.
    matrix.rowIndices.shrink_to_fit();
    matrix.values.shrink_to_fit();
    return matrix;
}

// scale may be empty; otherwise it needs a place for each row, as y does, and receives the largest
// magnitude among the row's terms. Terms 3 and -5 give y = -2 and scale = 5. y must not overlap x,
// since it is cleared before x is read.
void SparseMatrix::Multiply(std::span<const double> x, std::span<double> y,
                            std::span<double> scale) const {
    std::fill(y.begin(), y.end(), 0.0);
    std::fill(scale.begin(), scale.end(), 0.0);
    const bool scaled = !scale.empty();
    for (std::size_t j = 0; j < size; ++j) {
        const double xj = x[j];
        const auto end = static_cast<std::size_t>(columnStarts[j + 1]);
        for (auto k = static_cast<std::size_t>(columnStarts[j]); k < end; ++k) {
            const auto i = static_cast<std::size_t>(rowIndices[k]);
            const double term = values[k] * xj;
            y[i] += term;
            if (scaled) {
                scale[i] = std::max(scale[i], std::abs(term));
            }
        }
    }
}

}  // namespace rovesk::simulate
