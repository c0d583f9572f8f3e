// The linear solver on SuiteSparse's KLU: a block triangular form, an
// approximate minimum degree ordering of each block and a left-looking sparse
// LU with partial pivoting, made for the very sparse matrices of networks.
#include <klu.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "host/simulate/linear_solver.h"

namespace rovesk::simulate {
namespace {

static_assert(std::is_same_v<std::int32_t, int>, "KLU's int API takes the matrix's indices");

class Klu final : public LinearSolver {
  public:
    Klu() {
        if (klu_defaults(&common_) != 1) {
            throw std::runtime_error("KLU did not start");
        }
    }
    ~Klu() override { Release(); }
    Klu(const Klu&) = delete;
    Klu& operator=(const Klu&) = delete;

    std::optional<std::size_t> Factorise(const SparseMatrix& matrix) override {
        Release();
        size_ = matrix.size;
        if (size_ == 0) {
            return std::nullopt;
        }
        // KLU reads the pattern and values and writes neither. It refuses a
        // null array, which an empty vector may give: a matrix with no entry
        // at all must reach the factorisation and be found singular there.
        int noIndex = 0;
        double noValue = 0.0;
        int* columnStarts = const_cast<int*>(matrix.columnStarts.data());
        int* rowIndices =
            matrix.rowIndices.empty() ? &noIndex : const_cast<int*>(matrix.rowIndices.data());
        double* values =
            matrix.values.empty() ? &noValue : const_cast<double*>(matrix.values.data());
        symbolic_ = klu_analyze(static_cast<int>(size_), columnStarts, rowIndices, &common_);
        if (symbolic_ == nullptr) {
            throw std::runtime_error("KLU could not order the matrix (status " +
                                     std::to_string(common_.status) + ")");
        }
        numeric_ = klu_factor(columnStarts, rowIndices, values, symbolic_, &common_);
        if (common_.status == KLU_SINGULAR) {
            // The column of the matrix as given, not of the ordering.
            const int column = common_.singular_col;
            if (column < 0 || static_cast<std::size_t>(column) >= size_) {
                throw std::runtime_error("KLU found the matrix singular in no column");
            }
            return static_cast<std::size_t>(column);
        }
        if (numeric_ == nullptr) {
            throw std::runtime_error("KLU could not factorise the matrix (status " +
                                     std::to_string(common_.status) + ")");
        }
        return std::nullopt;
    }

    void Solve(std::span<double> values) override {
        if (size_ == 0) {
            return;
        }
        klu_solve(symbolic_, numeric_, static_cast<int>(size_), 1, values.data(), &common_);
    }

  private:
    void Release() {
        if (numeric_ != nullptr) {
            klu_free_numeric(&numeric_, &common_);
        }
        if (symbolic_ != nullptr) {
            klu_free_symbolic(&symbolic_, &common_);
        }
    }

    klu_common common_{};
    klu_symbolic* symbolic_ = nullptr;
    klu_numeric* numeric_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

std::unique_ptr<LinearSolver> MakeKlu() {
    return std::make_unique<Klu>();
}

}  // namespace rovesk::simulate
