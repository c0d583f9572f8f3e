// The unknowns of a network as its parts address them: node n's velocity is
// unknown n - 1, and the frame (node 0), whose velocity and displacement are
// 0, is no unknown. Values for the frame's rows and columns drop out as they
// go into the matrix or the right-hand side.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "host/simulate/linear_solver.h"
#include "host/simulate/netlist.h"

namespace rovesk::simulate {

inline constexpr std::ptrdiff_t kFrame = -1;  // the frame's number: no unknown

inline std::ptrdiff_t NodeUnknown(std::size_t node) noexcept {
    return node == kInertialFrame ? kFrame : static_cast<std::ptrdiff_t>(node) - 1;
}

// An unknown's entry of `values`; the frame's velocity and displacement are 0.
inline double UnknownValue(std::span<const double> values, std::ptrdiff_t unknown) noexcept {
    return unknown == kFrame ? 0.0 : values[static_cast<std::size_t>(unknown)];
}

// Appends the entry unless its row or column is the frame's.
inline void AddEntry(std::vector<MatrixEntry>& entries, std::ptrdiff_t row, std::ptrdiff_t column,
                     double value) {
    if (row != kFrame && column != kFrame) {
        entries.push_back({static_cast<std::size_t>(row), static_cast<std::size_t>(column), value});
    }
}

// Adds value into row of b (the frame's row drops out) and raises the row's
// scale to the value's magnitude.
inline void AddToRow(std::span<double> b, std::span<double> scale, std::ptrdiff_t row,
                     double value) {
    if (row != kFrame) {
        const auto i = static_cast<std::size_t>(row);
        b[i] += value;
        scale[i] = std::max(scale[i], std::abs(value));
    }
}

}  // namespace rovesk::simulate
