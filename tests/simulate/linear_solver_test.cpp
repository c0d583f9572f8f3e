// Every sparse solver the simulator can use, on small matrices of the shapes
// its networks make: each must solve what is solvable, say so for what is
// singular, and start afresh on the next Factorise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "host/simulate/linear_solver.h"

namespace rovesk::test {
namespace {

using simulate::LinearSolver;
using simulate::MatrixEntry;
using simulate::SparseMatrix;

struct MatrixCase {
    const char* name;
    std::size_t size;
    std::vector<MatrixEntry> entries;
};

// Solvable, each needing what a network brings: a zero diagonal that only
// pivoting gets past, a velocity source's unsymmetric signs, blocks that do
// not touch, entries at one place that add.
const MatrixCase kSolvable[] = {
    {"a ground: mass node, held node, force",
     3,
     {{0, 0, 1102.0}, {0, 1, -2.1}, {1, 0, -2.1}, {1, 1, 2.1}, {1, 2, 1.0}, {2, 1, 1.0}}},
    {"a velocity source between two nodes",
     3,
     {{0, 0, 5.0}, {1, 1, 3.0}, {0, 2, -1.0}, {1, 2, 1.0}, {2, 0, 1.0}, {2, 1, -1.0}}},
    {"two cells that do not touch",
     4,
     {{0, 0, 2.0}, {0, 1, 1.0}, {1, 0, 1.0}, {2, 3, 4.0}, {3, 2, -4.0}, {3, 3, 1.0}}},
    {"entries at one place add", 2, {{0, 0, 1.0}, {0, 0, 1.0}, {1, 1, 3.0}, {1, 0, 1.0}}},
};

// With the column that has no pivot, in the matrix's own numbering, where
// every solver must find the same one.
const struct SingularCase {
    MatrixCase matrix;
    std::optional<std::size_t> column;
} kSingular[] = {
    {{"a column with no entry", 3, {{0, 0, 1.0}, {1, 0, 1.0}, {2, 2, 1.0}}}, 1},
    {{"no entry at all", 1, {}}, 0},
    {{"two equal rows", 2, {{0, 0, 1.0}, {0, 1, 2.0}, {1, 0, 1.0}, {1, 1, 2.0}}}, std::nullopt},
    {{"entries that cancel", 2, {{0, 0, 1.0}, {1, 1, 2.0}, {1, 1, -2.0}}}, 1},
};

TEST(LinearSolver, SolvesWhatIsSolvableAndNamesWhatIsNot) {
    std::vector<simulate::NamedSolver> solvers(simulate::BuiltSolvers().begin(),
                                               simulate::BuiltSolvers().end());
    solvers.push_back({"the simulator's", &simulate::MakeLinearSolver});
    for (const simulate::NamedSolver& solver : solvers) {
        SCOPED_TRACE(solver.name);
        // One object throughout: each Factorise forgets the one before.
        const std::unique_ptr<LinearSolver> s = solver.make();
        for (const MatrixCase& c : kSolvable) {
            SCOPED_TRACE(c.name);
            const SparseMatrix matrix = SparseMatrix::FromEntries(c.size, c.entries);
            ASSERT_EQ(s->Factorise(matrix), std::nullopt);
            std::vector<double> expected(c.size);
            for (std::size_t i = 0; i < c.size; ++i) {
                expected[i] = static_cast<double>(i) - 1.5;
            }
            std::vector<double> x(c.size);
            matrix.Multiply(expected, x);
            s->Solve(x);
            for (std::size_t i = 0; i < c.size; ++i) {
                EXPECT_NEAR(x[i], expected[i], 1e-12) << "unknown " << i;
            }
        }
        for (const SingularCase& c : kSingular) {
            SCOPED_TRACE(c.matrix.name);
            const std::optional<std::size_t> column =
                s->Factorise(SparseMatrix::FromEntries(c.matrix.size, c.matrix.entries));
            ASSERT_NE(column, std::nullopt);
            EXPECT_LT(*column, c.matrix.size);
            if (c.column) {
                EXPECT_EQ(*column, *c.column);
            }
        }
    }
}

}  // namespace
}  // namespace rovesk::test
