// The exported entry points and the UDMMain64 frame: check the handles, lock
// them, reach the blocks the call kind needs, run the ground's body, and undo
// every lock in the fixed order (blocks, then SolverData, then InstanceData).
#include "interface/entry_points.h"

#include "interface/blocks.h"
#include "interface/host_services.h"
#include "interface/text.h"
#include "model/ground.h"
#include "platform/global_memory.h"

namespace rovesk {
namespace {

// The one description record, zero at load.
constinit NodeInfo nodeInfo{};

// Descriptions pass through a text buffer of this size on their way into the
// record, so a description holds at most 63 characters.
constexpr std::size_t kDescriptionPassSize = 64;

// One lock of one handle, undone when the guard ends. A null handle is never
// locked.
class HandleLock {
  public:
    explicit HandleLock(MemHandle handle) noexcept
        : handle_(handle), memory_(handle == nullptr ? nullptr : GlobalLock(handle)) {}
    ~HandleLock() {
        if (memory_ != nullptr) {
            GlobalUnlock(handle_);
        }
    }
    HandleLock(const HandleLock&) = delete;
    HandleLock& operator=(const HandleLock&) = delete;

    void* memory() const noexcept { return memory_; }

  private:
    MemHandle handle_;
    void* memory_;
};

// The vector and matrix blocks of one call. They are unlocked vector first,
// then matrix, both before the SolverData that names them.
class BlockLocks {
  public:
    BlockLocks(MemHandle vectorHandle, MemHandle matrixHandle) noexcept
        : vectorHandle_(vectorHandle), matrixHandle_(matrixHandle) {}
    ~BlockLocks() {
        if (vector_ != nullptr) {
            GlobalUnlock(vectorHandle_);
        }
        if (matrix_ != nullptr) {
            GlobalUnlock(matrixHandle_);
        }
    }
    BlockLocks(const BlockLocks&) = delete;
    BlockLocks& operator=(const BlockLocks&) = delete;

    // Locks the vector block, and the matrix block when it is needed.
    int Lock(bool needsMatrix) noexcept {
        if (vectorHandle_ == nullptr || (needsMatrix && matrixHandle_ == nullptr)) {
            return UDM_ERR_NO_HANDLE;
        }
        vector_ = GlobalLock(vectorHandle_);
        if (vector_ == nullptr) {
            return UDM_ERR_LOCK;
        }
        if (needsMatrix) {
            matrix_ = GlobalLock(matrixHandle_);
            if (matrix_ == nullptr) {
                return UDM_ERR_LOCK;
            }
        }
        return UDM_OK;
    }

    void* vector() const noexcept { return vector_; }
    void* matrix() const noexcept { return matrix_; }

  private:
    MemHandle vectorHandle_;
    MemHandle matrixHandle_;
    void* vector_ = nullptr;
    void* matrix_ = nullptr;
};

// Call kinds that reach the blocks: 2, 3 and 4 need both, 6 the vector only.
int RunWithBlocks(int callKind, const double* outputIndex, double* result,
                  ground::InstanceData& instance, SolverData& solver,
                  MemHandle instanceHandle) noexcept {
    const bool needsMatrix = callKind != UDM_CALL_GET_OUTPUT;
    BlockLocks blocks(solver.vectorBlock, needsMatrix ? solver.matrixBlock : nullptr);
    if (const int code = blocks.Lock(needsMatrix); code != UDM_OK) {
        return code;
    }
    switch (callKind) {
        case UDM_CALL_STAMP:
            ground::Stamp(instance, solver, MatrixBlock(blocks.matrix(), solver), instanceHandle);
            return UDM_OK;
        case UDM_CALL_EVALUATE:
            ground::Evaluate(instance, solver, VectorBlock(blocks.vector()));
            return UDM_OK;
        case UDM_CALL_GET_OUTPUT:
            return ground::GetOutput(instance, outputIndex, result);
        default:  // UDM_CALL_CHECK_BLOCKS
            return UDM_OK;
    }
}

int Dispatch(int callKind, const char* outputName, const double* outputIndex, double* result,
             ground::InstanceData& instance, SolverData& solver,
             MemHandle instanceHandle) noexcept {
    switch (callKind) {
        case UDM_CALL_DECLARE:
            ground::Declare(instance, solver);
            return UDM_OK;
        case UDM_CALL_HAS_OUTPUT:
            return ground::HasOutput(outputName, result);
        case UDM_CALL_STAMP:
        case UDM_CALL_EVALUATE:
        case UDM_CALL_CHECK_BLOCKS:
        case UDM_CALL_GET_OUTPUT:
            return RunWithBlocks(callKind, outputIndex, result, instance, solver, instanceHandle);
        default:
            return UDM_OK;
    }
}

}  // namespace
}  // namespace rovesk

extern "C" {

int GetVersionNumber() noexcept {
    return UDM_INTERFACE_VERSION;
}

int UDCmodelOpt() noexcept {
    return UDM_MODEL_OPTIONS;
}

int UDMInit(MessageFunc messageFunc, QueryFunc queryFunc, ModelInitInfo* initInfo) noexcept {
    rovesk::StoreHostCallbacks(messageFunc, queryFunc);
    if (initInfo != nullptr) {
        initInfo->nodeCount = rovesk::ground::kNodeCount;
        initInfo->instanceDataSize = sizeof(rovesk::ground::InstanceData);
        initInfo->thirdWord = 0;
    }
    return 0;
}

NodeInfo* ListNodeInfo2(std::int32_t index) noexcept {
    using rovesk::ground::kVariables;
    if (index < 0 || static_cast<std::size_t>(index) >= kVariables.size()) {
        return nullptr;
    }
    const auto& variable = kVariables[static_cast<std::size_t>(index)];
    NodeInfo& record = rovesk::nodeInfo;
    rovesk::CopyBoundedText(record.name, sizeof record.name, variable.name);
    record.kind = variable.kind;
    rovesk::CopyBoundedText(record.description, rovesk::kDescriptionPassSize, variable.description);
    if (variable.nature != nullptr) {
        rovesk::CopyBoundedText(record.nature, sizeof record.nature, variable.nature);
    }
    return &record;
}

int UDMMain64(int callKind, const char* outputName, const double* outputIndex, double* result,
              MemHandle instance, MemHandle solver) noexcept {
    if (instance == nullptr || solver == nullptr) {
        return UDM_ERR_NO_HANDLE;
    }
    const rovesk::HandleLock instanceLock(instance);
    if (instanceLock.memory() == nullptr) {
        return UDM_ERR_LOCK;
    }
    const rovesk::HandleLock solverLock(solver);
    if (solverLock.memory() == nullptr) {
        return UDM_ERR_LOCK;
    }
    return rovesk::Dispatch(callKind, outputName, outputIndex, result,
                            *static_cast<rovesk::ground::InstanceData*>(instanceLock.memory()),
                            *static_cast<SolverData*>(solverLock.memory()), instance);
}

}  // extern "C"
