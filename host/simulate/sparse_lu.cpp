// The linear solver on Eigen's sparse LU.
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/simulate/linear_solver.h"

namespace rovesk::simulate {
namespace {

using EigenMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, std::int32_t>;

// Holds the factors of the last matrix given to Factorise, so that Solve can follow any number of
// times with new right-hand sides. A successful Factorise must come first.
class SparseLu final : public LinearSolver {
  public:
    // Returns nothing on success and the matrix's own column when that column has no pivot; other
    // failures throw.
    std::optional<std::size_t> Factorise(const SparseMatrix& matrix) override {
        const auto n = static_cast<Eigen::Index>(matrix.size);
        // The map only views the caller's arrays, and the assignment copies them into matrix_, so
        // they need not outlive the call.
        matrix_ = Eigen::Map<const EigenMatrix>(
            n, n, static_cast<Eigen::Index>(matrix.values.size()), matrix.columnStarts.data(),
            matrix.rowIndices.data(), matrix.values.data());
        // The ordering is worked out anew on each call, so the pattern may differ from the last
        // one.
        lu_.analyzePattern(matrix_);
        lu_.factorize(matrix_);
        if (lu_.info() == Eigen::Success) {
            return std::nullopt;
        }
        // The one failure that is the matrix's: no pivot in a column, which
        // SparseLU names by its 1-based place in the column ordering.
        const std::string message = lu_.lastErrorMessage();
        const std::string_view kNoPivot = "ZERO COLUMN AT ";
        const std::size_t at = message.find(kNoPivot);
        // Stays 0 when the text is not found or no number follows, so the range check below
        // catches both.
        long long place = 0;
        if (at != std::string::npos) {
            const char* first = message.data() + at + kNoPivot.size();
            std::from_chars(first, message.data() + message.size(), place);
        }
        if (place < 1 || place > n) {
            throw std::runtime_error("the sparse LU factorisation failed: " + message);
        }
        // The factorisation works on column perm(j) where the matrix has
        // column j.
        const auto& perm = lu_.colsPermutation().indices();
        for (Eigen::Index j = 0; j < perm.size(); ++j) {
            // If place is 3 and perm(4) is 2, the result is column 4 of the caller's matrix.
            if (perm(j) == place - 1) {
                return static_cast<std::size_t>(j);
            }
        }
        return static_cast<std::size_t>(place - 1);  // no permutation
    }

    void Solve(std::span<double> values) override {
        Eigen::Map<Eigen::VectorXd> b(values.data(), static_cast<Eigen::Index>(values.size()));
        // b views the caller's values, which are still the right-hand side here, so the result
        // goes to solution_ first and is then copied over them.
        solution_ = lu_.solve(b);
        b = solution_;
    }

  private:
    EigenMatrix matrix_;
    Eigen::VectorXd solution_;
    Eigen::SparseLU<EigenMatrix, Eigen::COLAMDOrdering<std::int32_t>> lu_;
};

}  // namespace

std::unique_ptr<LinearSolver> MakeSparseLu() {
    return std::make_unique<SparseLu>();
}

std::unique_ptr<LinearSolver> MakeLinearSolver() {
#if defined(ROVESK_HAVE_KLU)
    return MakeKlu();
#else
    return MakeSparseLu();
#endif
}

std::span<const NamedSolver> BuiltSolvers() {
    // Static, so that the returned span stays valid after the call.
    static constexpr NamedSolver kSolvers[] = {
        {"SparseLU", &MakeSparseLu},
#if defined(ROVESK_HAVE_KLU)
        {"KLU", &MakeKlu},
#endif
    };
    return kSolvers;
}

}  // namespace rovesk::simulate
