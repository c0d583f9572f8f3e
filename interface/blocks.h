// Access to the host's VectorBlock and MatrixBlock through the byte offsets
// that SolverData gives. The host picks the offsets, so elements are moved by
// byte copy, which is defined at any alignment and compiles to plain loads
// and stores.
#pragma once

#include <cstddef>
#include <cstring>

#include "interface/records.h"

namespace rovesk {

// One locked VectorBlock: vectors of doubles, one slot per local variable.
class VectorBlock {
  public:
    explicit VectorBlock(void* base) noexcept : base_(static_cast<std::byte*>(base)) {}

    double Load(std::uint16_t vectorOffset, int slot) const noexcept {
        double value;
        std::memcpy(&value, At(vectorOffset, slot), sizeof value);
        return value;
    }
    void Store(std::uint16_t vectorOffset, int slot, double value) const noexcept {
        std::memcpy(At(vectorOffset, slot), &value, sizeof value);
    }

  private:
    std::byte* At(std::uint16_t vectorOffset, int slot) const noexcept {
        return base_ + vectorOffset + static_cast<std::size_t>(slot) * sizeof(double);
    }
    std::byte* base_;
};

// One locked MatrixBlock: three parallel arrays of Jacobian entries.
class MatrixBlock {
  public:
    MatrixBlock(void* base, const SolverData& solver) noexcept
        : base_(static_cast<std::byte*>(base)),
          columnOffset_(solver.columnIndexOffset),
          rowOffset_(solver.rowIndexOffset),
          valueOffset_(solver.valueOffset) {}

    // Writes entry `element` (firstEntryIndex + k) of the three arrays.
    void Write(std::size_t element, MatrixIndex row, MatrixIndex column,
               double value) const noexcept {
        std::memcpy(base_ + columnOffset_ + element * sizeof column, &column, sizeof column);
        std::memcpy(base_ + rowOffset_ + element * sizeof row, &row, sizeof row);
        std::memcpy(base_ + valueOffset_ + element * sizeof value, &value, sizeof value);
    }

  private:
    std::byte* base_;
    std::size_t columnOffset_;
    std::size_t rowOffset_;
    std::size_t valueOffset_;
};

}  // namespace rovesk
