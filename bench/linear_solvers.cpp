// The simulator's sparse solvers on the matrices of its networks: KLU and
// Eigen's SparseLU, and Eigen's SimplicialLDLT where the matrix is symmetric
// and its ordering finds no zero pivot. Each factorises (ordering included)
// and solves the same matrix, built by the simulator's own assembler from the
// many-cell network and from a chain; the ratios are against SparseLU.
#include <benchmark/benchmark.h>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/networks.h"
#include "bench/report.h"
#include "host/simulate/linear_solver.h"

namespace rovesk::bench {
namespace {

using simulate::LinearSolver;
using simulate::SparseMatrix;

constexpr double kStep = 1e-3;

// Eigen's LDL^T with an approximate minimum degree ordering, which needs a
// symmetric matrix and a non-zero pivot at every step of its order (the
// grounds' force equations have a zero diagonal).
class SimplicialLdlt final : public LinearSolver {
  public:
    std::optional<std::size_t> Factorise(const SparseMatrix& matrix) override {
        using EigenMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, std::int32_t>;
        const auto n = static_cast<Eigen::Index>(matrix.size);
        const Eigen::Map<const EigenMatrix> map(
            n, n, static_cast<Eigen::Index>(matrix.values.size()), matrix.columnStarts.data(),
            matrix.rowIndices.data(), matrix.values.data());
        ldlt_.compute(map);
        if (ldlt_.info() != Eigen::Success) {
            return std::size_t{0};  // a zero pivot; the factorisation does not say where
        }
        return std::nullopt;
    }

    void Solve(std::span<double> values) override {
        Eigen::Map<Eigen::VectorXd> b(values.data(), static_cast<Eigen::Index>(values.size()));
        solution_ = ldlt_.solve(b);
        b = solution_;
    }

  private:
    Eigen::VectorXd solution_;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double, Eigen::ColMajor, std::int32_t>, Eigen::Lower,
                          Eigen::AMDOrdering<std::int32_t>>
        ldlt_;
};

std::vector<simulate::NamedSolver> Solvers() {
    std::vector<simulate::NamedSolver> solvers(simulate::BuiltSolvers().begin(),
                                               simulate::BuiltSolvers().end());
    solvers.push_back(
        {"SimplicialLDLT", [] { return std::unique_ptr<LinearSolver>(new SimplicialLdlt); }});
    return solvers;
}
constexpr const char* kBaseline = "SparseLU";

struct NetworkCase {
    std::string name;
    std::string text;
};

std::vector<NetworkCase> Networks() {
    std::vector<NetworkCase> networks;
    for (const std::size_t count : {1'000u, 10'000u, 100'000u}) {
        networks.push_back({"cells N=" + std::to_string(count), CellNetwork(count)});
    }
    networks.push_back({"chain N=10000", ChainNetwork(10'000)});
    return networks;
}

bool IsSymmetric(const SparseMatrix& m) {
    std::map<std::pair<std::int32_t, std::int32_t>, double> entries;
    for (std::size_t j = 0; j < m.size; ++j) {
        for (auto k = static_cast<std::size_t>(m.columnStarts[j]);
             k < static_cast<std::size_t>(m.columnStarts[j + 1]); ++k) {
            entries[{m.rowIndices[k], static_cast<std::int32_t>(j)}] = m.values[k];
        }
    }
    return std::all_of(entries.begin(), entries.end(), [&entries](const auto& entry) {
        const auto mirror = entries.find({entry.first.second, entry.first.first});
        return mirror != entries.end() && mirror->second == entry.second;
    });
}

// The network's matrix of a backward Euler step, as the simulator assembles
// it, with a right-hand side of ones.
struct Problem {
    SparseMatrix matrix;
    std::vector<double> rhs;
    bool symmetric = false;
};

const Problem& ProblemOf(const NetworkCase& network) {
    static std::map<std::string, Problem> problems;
    auto [it, made] = problems.try_emplace(network.name);
    if (made) {
        it->second.matrix = AssembledMatrix(network.text, network.name, ROVESK_LIBRARY_PATH, kStep);
        it->second.rhs.assign(it->second.matrix.size, 1.0);
        it->second.symmetric = IsSymmetric(it->second.matrix);
    }
    return it->second;
}

// A solver that factorises the problem and solves it to a small residual; a
// message for the benchmark to skip with otherwise.
std::optional<std::string> Unfit(const simulate::NamedSolver& solver, const Problem& problem) {
    if (std::string(solver.name) == "SimplicialLDLT" && !problem.symmetric) {
        return "the matrix is not symmetric";
    }
    const std::unique_ptr<LinearSolver> s = solver.make();
    if (const auto reason = s->Factorise(problem.matrix)) {
        return "singular to this solver: no pivot for column " + std::to_string(*reason);
    }
    std::vector<double> x = problem.rhs;
    s->Solve(x);
    std::vector<double> ax(x.size());
    problem.matrix.Multiply(x, ax);
    double residual = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        residual = std::max(residual, std::abs(ax[i] - problem.rhs[i]));
    }
    if (!(residual <= 1e-9)) {
        return "residual " + std::to_string(residual);
    }
    return std::nullopt;
}

void Factorise(benchmark::State& state, const NetworkCase& network,
               const simulate::NamedSolver& solver) {
    const Problem& problem = ProblemOf(network);
    if (const auto reason = Unfit(solver, problem)) {
        state.SkipWithError(reason->c_str());
        return;
    }
    for (auto _ : state) {
        const std::unique_ptr<LinearSolver> s = solver.make();
        benchmark::DoNotOptimize(s->Factorise(problem.matrix));
    }
}

void Solve(benchmark::State& state, const NetworkCase& network,
           const simulate::NamedSolver& solver) {
    const Problem& problem = ProblemOf(network);
    if (const auto reason = Unfit(solver, problem)) {
        state.SkipWithError(reason->c_str());
        return;
    }
    const std::unique_ptr<LinearSolver> s = solver.make();
    s->Factorise(problem.matrix);
    std::vector<double> x(problem.rhs.size());
    for (auto _ : state) {
        std::copy(problem.rhs.begin(), problem.rhs.end(), x.begin());
        s->Solve(x);
        benchmark::DoNotOptimize(x.data());
    }
}

void Register() {
    const std::string table = "Solvers: factorise and solve against SparseLU";
    static const std::vector<simulate::NamedSolver> solvers = Solvers();
    for (const NetworkCase& network : Networks()) {
        for (const char* phase : {"factorise", "solve"}) {
            const std::string base = "solver/" + network.name + "/" + phase + "/";
            for (const simulate::NamedSolver& solver : solvers) {
                benchmark::RegisterBenchmark(
                    (base + solver.name).c_str(),
                    [network, &solver, phase = std::string(phase)](benchmark::State& state) {
                        if (phase == "factorise") {
                            Factorise(state, network, solver);
                        } else {
                            Solve(state, network, solver);
                        }
                    })
                    ->Unit(benchmark::kMicrosecond);
                if (std::string(solver.name) != kBaseline) {
                    Compare(table,
                            network.name + ", " + phase + ": " + solver.name + " / " + kBaseline,
                            base + solver.name, base + kBaseline, std::nullopt);
                }
            }
        }
    }
}

}  // namespace
}  // namespace rovesk::bench

int main(int argc, char** argv) {
    rovesk::bench::Register();
    return rovesk::bench::Main(argc, argv);
}
