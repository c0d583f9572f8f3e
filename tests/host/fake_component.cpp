// A component that breaks the rules, for the host's own tests. Built twice:
// once without UDMMain64 (FAKE_WITHOUT_MAIN), once with a UDMMain64 that
// leaves a lock behind, writes an entry outside its dimension and fewer
// entries than it declares.
#include <cstring>

#include "interface/entry_points.h"
#include "platform/global_memory.h"
#include "tests/fakes/one_node_description.h"

extern "C" {

int UDMInit(MessageFunc, QueryFunc, ModelInitInfo* info) noexcept {
    *info = {2, 64, 0};
    return 0;
}

#if !defined(FAKE_WITHOUT_MAIN)
int UDMMain64(int kind, const char*, const double*, double*, MemHandle instance,
              MemHandle solver) noexcept {
    auto* data = static_cast<SolverData*>(GlobalLock(solver));
    if (kind == UDM_CALL_DECLARE) {
        data->extraVariableCount = 0;
        data->jacobianEntryCount = 4;
    }
    if (kind == UDM_CALL_STAMP) {
        auto* matrix = static_cast<std::byte*>(GlobalLock(data->matrixBlock));
        const std::int32_t rows[] = {0, 1, 5};  // 5 lies outside a dimension of 2
        for (std::size_t k = 0; k < 3; ++k) {
            std::memcpy(matrix + data->rowIndexOffset + 4 * k, &rows[k], 4);
            std::memcpy(matrix + data->columnIndexOffset + 4 * k, &rows[k], 4);
        }
        GlobalUnlock(data->matrixBlock);
    }
    if (kind != UDM_CALL_EVALUATE) {  // evaluation forgets to unlock
        GlobalUnlock(solver);
    }
    (void)instance;
    return 0;
}
#endif

}  // extern "C"
