// A linear translational damper between the nodes "A" and "B": the force
// F = c (v(A) - v(B)) leaves A and enters B. The damping c [N s/m] is the
// instance's text 1, read as every component of the family reads numbers
// (so "2.5k" is 2500); a missing, invalid or negative text is reported and
// the damper takes kDefaultDamping instead.
//
// Local variables: 0 node "A", 1 node "B", 2 the force "F", which the damper
// declares as its one extra variable and reports as its one output.
#include <array>
#include <cmath>
#include <cstring>

#include "interface/component.h"
#include "support/host_query.h"
#include "support/parse.h"
#include "support/truncation.h"

namespace {

constexpr double kDefaultDamping = 1.0;  // N s/m: keeps the network solvable
constexpr int kForceSlot = 2;

struct DamperData {
    double damping;          // c, read by the stamp
    double force;            // F after the last evaluation
    char instanceName[260];  // the host's name, for messages
};

constexpr std::array<rovesk::Variable, 3> kVariables{{
    {"A", UDM_KIND_NODE, "Damper node A (force leaves)", "TRANSLATIONAL_V"},
    {"B", UDM_KIND_NODE, "Damper node B (force enters)", "TRANSLATIONAL_V"},
    {"F", UDM_KIND_OUTPUT, "Force [N] from A to B", nullptr},
}};

struct Entry {
    MatrixIndex row;
    MatrixIndex column;
    double perDamping;  // the entry is perDamping * c + constant
    double constant;
};

// Node rows carry F out of A and into B; row 2 is c v(A) - c v(B) - F = 0.
constexpr std::array<Entry, 5> kJacobian{{
    {0, 2, 0.0, +1.0},
    {1, 2, 0.0, -1.0},
    {2, 0, +1.0, 0.0},
    {2, 1, -1.0, 0.0},
    {2, 2, 0.0, -1.0},
}};

// Text 1 as a damping, or kDefaultDamping with a message.
double ReadDamping(const DamperData& data) noexcept {
    char text[128] = {};
    const bool fetched = QueryTextOne(rovesk::HostQueryFunc(), text, sizeof text) == 0;
    text[sizeof text - 1] = '\0';  // whatever the host wrote
    if (fetched && ParseNumber(text) == 1 && parseResult.doubleValue >= 0.0) {
        return parseResult.doubleValue;
    }
    if (fetched) {
        rovesk::SendInstanceMessage(3, data.instanceName, sizeof data.instanceName,
                                    "Damping (text 1) '%s' is no number >= 0: using %g N s/m", text,
                                    kDefaultDamping);
    } else {
        rovesk::SendInstanceMessage(3, data.instanceName, sizeof data.instanceName,
                                    "No damping (text 1) from the host: using %g N s/m",
                                    kDefaultDamping);
    }
    return kDefaultDamping;
}

struct LinearDamper {
    using InstanceData = DamperData;
    static constexpr std::span<const rovesk::Variable> kDescription = kVariables;

    static void Declare(DamperData& data, SolverData& solver) noexcept {
        data.force = 0.0;
        solver.extraVariableCount = 1;
        solver.jacobianEntryCount = kJacobian.size();
        solver.thirdCount = 0;
    }

    static void Stamp(DamperData& data, const SolverData&, const rovesk::MatrixBlock& matrix,
                      MemHandle instance) noexcept {
        rovesk::FetchInstanceName(data.instanceName, sizeof data.instanceName, instance);
        data.damping = ReadDamping(data);
        for (std::size_t k = 0; k < kJacobian.size(); ++k) {
            const Entry& entry = kJacobian[k];
            matrix.Write(k, entry.row, entry.column,
                         entry.perDamping * data.damping + entry.constant);
        }
    }

    // Linear: the entries carry the whole of the equations, so the right-hand
    // side is zero.
    static void Evaluate(DamperData& data, const SolverData& solver,
                         const rovesk::VectorBlock& vectors) noexcept {
        data.force = vectors.Load(solver.solutionOffset, kForceSlot);
        for (int slot = 0; slot <= kForceSlot; ++slot) {
            vectors.Store(solver.rhsOffset, slot, 0.0);
        }
    }

    static bool HasOutput(const char* name) noexcept { return std::strcmp(name, "F") == 0; }

    // Output 1 is the force.
    static int GetOutput(const DamperData& data, double number, double& result) noexcept {
        if (TruncateToInt32(number) != 1) {
            return UDM_ERR_OUTPUT_INDEX;
        }
        result = data.force;
        return UDM_OK;
    }
};

}  // namespace

ROVESK_DEFINE_ENTRY_POINTS(LinearDamper)
