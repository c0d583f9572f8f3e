// A component built with rovesk_component(... EXCEPTIONS): one node "A" and
// no equations of its own but a zero right-hand side, reached through an
// exception that it throws and catches inside every evaluation. It shows
// that a component may use exceptions inside and still exports exactly the
// five entry points and, on Windows, needs only system DLLs.
#include <array>
#include <stdexcept>
#include <vector>

#include "interface/component.h"

namespace {

struct Data {
    double caught;  // evaluations whose exception was caught
};

constexpr std::array<rovesk::Variable, 1> kVariables{{
    {"A", UDM_KIND_NODE, "The node", "TRANSLATIONAL_V"},
}};

struct Throwing {
    using InstanceData = Data;
    static constexpr std::span<const rovesk::Variable> kDescription = kVariables;

    static void Declare(Data& data, SolverData& solver) noexcept {
        data.caught = 0.0;
        solver.extraVariableCount = 0;
        solver.jacobianEntryCount = 1;
        solver.thirdCount = 0;
    }
    static void Stamp(Data&, const SolverData&, const rovesk::MatrixBlock& matrix,
                      MemHandle) noexcept {
        matrix.Write(0, 0, 0, 1.0);
    }
    static void Evaluate(Data& data, const SolverData& solver,
                         const rovesk::VectorBlock& vectors) noexcept {
        double value = 1.0;
        try {
            const std::vector<double> none;
            value = none.at(1);  // throws std::out_of_range
        } catch (const std::out_of_range&) {
            value = 0.0;
            data.caught += 1.0;
        }
        vectors.Store(solver.rhsOffset, 0, value);
    }
    static bool HasOutput(const char*) noexcept { return false; }
    static int GetOutput(const Data&, double, double&) noexcept { return UDM_ERR_OUTPUT_INDEX; }
};

}  // namespace

ROVESK_DEFINE_ENTRY_POINTS(Throwing)
