#include "model/ground.h"

#include <cstring>

#include "interface/host_services.h"
#include "interface/text.h"
#include "support/truncation.h"

namespace rovesk::ground {

void Declare(InstanceData& instance, SolverData& solver) noexcept {
    instance.force = 0.0;
    solver.extraVariableCount = kExtraVariableCount;
    solver.jacobianEntryCount = kJacobianEntryCount;
    solver.thirdCount = kThirdCount;
}

void Stamp(InstanceData& instance, const SolverData& solver, const MatrixBlock& matrix,
           MemHandle instanceHandle) noexcept {
    QueryArgs args{.selector = UDM_SELECT_INSTANCE_NAME, .argument = 0};
    std::memcpy(&args.argument, &instanceHandle, sizeof instanceHandle);  // the handle's bytes
    constexpr auto kNameSize = sizeof instance.instanceName;
    if (QueryHostText(instance.instanceName, kNameSize, args) != 0) {
        SendHostMessage(kNameQueryFailedSeverity, kNameQueryFailedFormat,
                        static_cast<int>(BoundedLength(instance.instanceName, kNameSize)),
                        instance.instanceName);
    }

    instance.firstEntryIndex = 0;
    for (std::size_t k = 0; k < kJacobian.size(); ++k) {
        const JacobianEntry& entry = kJacobian[k];
        matrix.Write(static_cast<std::size_t>(instance.firstEntryIndex) + k, entry.row,
                     entry.column, entry.value);
    }
    instance.entryCount = kJacobianEntryCount;
    instance.entriesWritten = instance.firstEntryIndex + kJacobianEntryCount;

    if (instance.entriesWritten != solver.jacobianEntryCount) {
        SendHostMessage(kEntryCountMismatchSeverity, kEntryCountMismatchFormat,
                        static_cast<int>(BoundedLength(instance.instanceName, kNameSize)),
                        instance.instanceName, instance.entriesWritten,
                        static_cast<int>(solver.jacobianEntryCount));
    }
}

void Evaluate(InstanceData& instance, const SolverData& solver,
              const VectorBlock& vectors) noexcept {
    instance.force = vectors.Load(solver.solutionOffset, kForceSlot);
    for (int slot = 0; slot <= kForceSlot; ++slot) {
        vectors.Store(solver.rhsOffset, slot, 0.0);
    }
}

int HasOutput(const char* outputName, double* result) noexcept {
    if (outputName == nullptr || result == nullptr) {
        return UDM_ERR_NO_HANDLE;
    }
    *result = std::strcmp(outputName, kOutputName) == 0 ? 1.0 : 0.0;
    return UDM_OK;
}

int GetOutput(const InstanceData& instance, const double* outputIndex, double* result) noexcept {
    if (outputIndex == nullptr || result == nullptr) {
        return UDM_ERR_NO_HANDLE;
    }
    // Only the low 16 bits of the truncated number count; NaN and values
    // outside the 32-bit range truncate to a number whose low bits are 0.
    const auto number =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(TruncateToInt32(*outputIndex)));
    *result = 0.0;
    if (number == 1) {
        *result = instance.force;
    }
    return number == 1 || number == 2 ? UDM_OK : UDM_ERR_OUTPUT_INDEX;
}

}  // namespace rovesk::ground
