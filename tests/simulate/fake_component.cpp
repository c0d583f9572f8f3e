// A one-node component for the simulator's own tests: a unit damper from its
// pin "A" to the frame (one Jacobian entry, right-hand side 0) that says
// "stamped" at severity 2 when it writes its entry. FAKE_FAULT picks one way
// to break the plug-in contract:
//   0 none, 1 kind 3 leaves InstanceData locked, 2 kind 3 writes no
//   right-hand side, 3 the entry's row lies outside the component,
//   4 kind 3 returns UDM_ERR_LOCK, 5 the entry's value is infinite,
//   6 kind 3 writes an infinite right-hand side, 7 kind 3 writes the
//   solution plus 1 (an equation v = v + 1, which no Newton step meets),
//   8 its output "Y" (kind 6) is NaN.
#include <cmath>
#include <cstring>

#include "interface/entry_points.h"
#include "platform/global_memory.h"
#if FAKE_FAULT == 8
#define FAKE_OUTPUT_NAME "Y"
#endif
#include "tests/fakes/one_node_description.h"

namespace {
MessageFunc message = nullptr;

void Store(void* block, std::size_t offset, const void* value, std::size_t size) {
    std::memcpy(static_cast<std::byte*>(block) + offset, value, size);
}
}  // namespace

extern "C" {

int UDMInit(MessageFunc messageFunc, QueryFunc, ModelInitInfo* info) noexcept {
    message = messageFunc;
    *info = {1, 8, 0};  // keeps nothing of its own in its instance block
    return 0;
}

int UDMMain64(int kind, const char*, const double*, double* output, MemHandle instance,
              MemHandle solver) noexcept {
    GlobalLock(instance);
    auto* solverData = static_cast<SolverData*>(GlobalLock(solver));
    int result = UDM_OK;
    if (kind == UDM_CALL_DECLARE) {
        solverData->extraVariableCount = 0;
        solverData->jacobianEntryCount = 1;
    } else if (kind == UDM_CALL_STAMP) {
        void* matrix = GlobalLock(solverData->matrixBlock);
        const std::int32_t row = FAKE_FAULT == 3 ? 5 : 0;
        const std::int32_t column = 0;
        const double value = FAKE_FAULT == 5 ? HUGE_VAL : 1.0;
        Store(matrix, solverData->rowIndexOffset, &row, sizeof row);
        Store(matrix, solverData->columnIndexOffset, &column, sizeof column);
        Store(matrix, solverData->valueOffset, &value, sizeof value);
        GlobalUnlock(solverData->matrixBlock);
        if (message != nullptr) {
            message(2, "stamped");
        }
    } else if (kind == UDM_CALL_EVALUATE) {
        void* vector = GlobalLock(solverData->vectorBlock);
        double rhs = FAKE_FAULT == 6 ? HUGE_VAL : 0.0;
        if (FAKE_FAULT == 7) {
            std::memcpy(&rhs, static_cast<const std::byte*>(vector) + solverData->solutionOffset,
                        sizeof rhs);
            rhs += 1.0;
        }
        if (FAKE_FAULT != 2) {
            Store(vector, solverData->rhsOffset, &rhs, sizeof rhs);
        }
        GlobalUnlock(solverData->vectorBlock);
        if (FAKE_FAULT == 1) {
            GlobalLock(instance);
        }
        if (FAKE_FAULT == 4) {
            result = UDM_ERR_LOCK;
        }
    } else if (kind == UDM_CALL_HAS_OUTPUT && FAKE_FAULT == 8) {
        *output = 1.0;  // "Y" is the only output
    } else if (kind == UDM_CALL_GET_OUTPUT && FAKE_FAULT == 8) {
        *output = std::nan("");
    }
    GlobalUnlock(solver);
    GlobalUnlock(instance);
    return result;
}

}  // extern "C"
