// The linear solver on Eigen's sparse LU.
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include "host/simulate/linear_solver.h"

namespace rovesk::simulate {
namespace {

using EigenMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, std::int32_t>;

class SparseLu final : public LinearSolver {
  public:
    std::optional<std::string> Factorise(const SparseMatrix& matrix) override {
        const auto n = static_cast<Eigen::Index>(matrix.size);
        matrix_ = Eigen::Map<const EigenMatrix>(
            n, n, static_cast<Eigen::Index>(matrix.values.size()), matrix.columnStarts.data(),
            matrix.rowIndices.data(), matrix.values.data());
        lu_.analyzePattern(matrix_);
        lu_.factorize(matrix_);
        if (lu_.info() != Eigen::Success) {
            return lu_.lastErrorMessage();
        }
        return std::nullopt;
    }

    void Solve(std::span<double> values) override {
        Eigen::Map<Eigen::VectorXd> b(values.data(), static_cast<Eigen::Index>(values.size()));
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
    static constexpr NamedSolver kSolvers[] = {
        {"SparseLU", &MakeSparseLu},
#if defined(ROVESK_HAVE_KLU)
        {"KLU", &MakeKlu},
#endif
    };
    return kSolvers;
}

}  // namespace rovesk::simulate
