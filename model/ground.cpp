/*
 * Ties two nodes together through a force solved as an extra unknown. The stamp writes constant
 * coefficients, evaluation copies the solved force into the instance, and output requests read it
 * from there. Declaring must precede stamping, which compares its entry total with the count
 * declared in the solver record.
 */
#include "model/ground.h"

#include <cstring>

#include "support/truncation.h"

namespace rovesk::ground {

void Model::Declare(InstanceData& instance, SolverData& solver) noexcept {
    instance.force = 0.0;
    solver.extraVariableCount = kExtraVariableCount;
    solver.jacobianEntryCount = kJacobianEntryCount;
    solver.thirdCount = kThirdCount;
}

void Model::Stamp(InstanceData& instance, const SolverData& solver, const MatrixBlock& matrix,
                  MemHandle instanceHandle) noexcept {
    // The result is ignored because the name serves only the message below; the entries are
    // written even when the query fails.
    FetchInstanceName(instance.instanceName, sizeof instance.instanceName, instanceHandle);

    instance.firstEntryIndex = 0;
    for (std::size_t k = 0; k < kJacobian.size(); ++k) {
        const JacobianEntry& entry = kJacobian[k];
        matrix.Write(static_cast<std::size_t>(instance.firstEntryIndex) + k, entry.row,
                     entry.column, entry.value);
    }
    instance.entryCount = kJacobianEntryCount;
    instance.entriesWritten = instance.firstEntryIndex + kJacobianEntryCount;

    // The total is 0 + 4 = 4, so a differing host count is reported but does not stop the call.
    if (instance.entriesWritten != solver.jacobianEntryCount) {
        SendInstanceMessage(kEntryCountMismatchSeverity, instance.instanceName,
                            sizeof instance.instanceName, kEntryCountMismatchFormat,
                            instance.entriesWritten, static_cast<int>(solver.jacobianEntryCount));
    }
}

void Model::Evaluate(InstanceData& instance, const SolverData& solver,
                     const VectorBlock& vectors) noexcept {
    instance.force = vectors.Load(solver.solutionOffset, kForceSlot);
    // Slots 0 to 2 are all cleared, since the matrix entries alone carry the three equations.
    for (int slot = 0; slot <= kForceSlot; ++slot) {
        vectors.Store(solver.rhsOffset, slot, 0.0);
    }
}

bool Model::HasOutput(const char* outputName) noexcept {
    return std::strcmp(outputName, kOutputName) == 0;
}

int Model::GetOutput(const InstanceData& instance, double number, double& result) noexcept {
    // NaN and values outside the 32-bit range truncate to a number whose low
    // 16 bits are 0.
    const auto low =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(TruncateToInt32(number)));
    // 65537.9 truncates to 65537, whose low 16 bits are 1, so it reads the force; 3 stores 0 and
    // returns the error.
    result = low == 1 ? instance.force : 0.0;
    return low == 1 || low == 2 ? UDM_OK : UDM_ERR_OUTPUT_INDEX;
}

}  // namespace rovesk::ground

// Rovesk's five entry points: the family's frame around the ground's bodies.
ROVESK_DEFINE_ENTRY_POINTS(rovesk::ground::Model)
