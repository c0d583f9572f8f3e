// The network's linear algebra: a square sparse matrix in compressed columns
// and the solver behind one small interface, so that another sparse solver
// can take the place of the one in sparse_lu.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace rovesk::simulate {

// One matrix entry in the network's numbers; entries at the same place add.
struct MatrixEntry {
    std::size_t row;
    std::size_t column;
    double value;
};

// A square matrix in compressed sparse columns: the entries of column j are
// rowIndices and values from columnStarts[j] to columnStarts[j + 1], rows in
// ascending order, each place once.
struct SparseMatrix {
    std::size_t size = 0;
    std::vector<std::int32_t> columnStarts{0};
    std::vector<std::int32_t> rowIndices;
    std::vector<double> values;

    // Entries at the same place are summed in the order given.
    static SparseMatrix FromEntries(std::size_t size, std::span<const MatrixEntry> entries);

    // y = A x and, when `scale` is given, for every row the largest magnitude
    // among its terms: scale_i = max_j |A_ij x_j|.
    void Multiply(std::span<const double> x, std::span<double> y,
                  std::span<double> scale = {}) const;
};

class LinearSolver {
  public:
    virtual ~LinearSolver() = default;

    // Factorises the matrix, which must stay alive and unchanged until the
    // next Factorise. Returns nothing on success; for a singular matrix, a
    // column (in the matrix's own numbering) where the factorisation found no
    // pivot. Throws std::runtime_error when it cannot work at all.
    virtual std::optional<std::size_t> Factorise(const SparseMatrix& matrix) = 0;

    // Solves A x = b in place: `values` holds b on entry and x on return.
    // Only after a successful Factorise.
    virtual void Solve(std::span<double> values) = 0;
};

// Sparse LU with a fill-reducing column ordering (Eigen's SparseLU, COLAMD).
std::unique_ptr<LinearSolver> MakeSparseLu();

#if defined(ROVESK_HAVE_KLU)
// SuiteSparse's KLU: block triangular form, AMD ordering, sparse LU.
std::unique_ptr<LinearSolver> MakeKlu();
#endif

// The simulator's solver: KLU where the build has it (it factorises and
// solves the networks' matrices several times faster), SparseLU elsewhere
// (the Windows cross build).
std::unique_ptr<LinearSolver> MakeLinearSolver();

// Every solver of this build by name, for the tests and benchmarks that hold
// them to each other.
struct NamedSolver {
    const char* name;
    std::unique_ptr<LinearSolver> (*make)();
};
std::span<const NamedSolver> BuiltSolvers();

}  // namespace rovesk::simulate
