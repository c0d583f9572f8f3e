// The frame that every component of the family is built on. A component
// gives a model type: its instance block, its description table and the
// bodies of the call kinds. The frame does the rest the same way for all:
// it keeps the host's callbacks, fills the description record, checks and
// locks the handles, reaches the blocks each call kind needs and undoes every
// lock in the fixed order (blocks, then SolverData, then the instance block).
//
//   struct Damper {
//       using InstanceData = ...;  // trivially copyable, at most 65535 bytes
//       static constexpr std::span<const rovesk::Variable> kDescription = ...;
//       static void Declare(InstanceData&, SolverData&) noexcept;  // kind 1
//       static void Stamp(InstanceData&, const SolverData&, const rovesk::MatrixBlock&,
//                         MemHandle instance) noexcept;           // kind 2
//       static void Evaluate(InstanceData&, const SolverData&,
//                            const rovesk::VectorBlock&) noexcept;  // kind 3
//       static bool HasOutput(const char* name) noexcept;           // kind 5
//       static int GetOutput(const InstanceData&, double number,
//                            double& result) noexcept;              // kind 6
//   };
//   ROVESK_DEFINE_ENTRY_POINTS(Damper)
//
// The bodies run on blocks that the frame has locked; they see plain
// references, lock nothing and never see a null pointer. Kind 4 has no body.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "interface/blocks.h"
#include "interface/entry_points.h"
#include "interface/host_services.h"
#include "interface/records.h"
#include "platform/global_memory.h"

namespace rovesk {

// One line of a component's description, by ListNodeInfo2 index: the nodes
// first (UDM_KIND_NODE), then the outputs (UDM_KIND_OUTPUT).
struct Variable {
    const char* name;         // at most 51 characters
    std::int32_t kind;        // UDM_KIND_NODE or UDM_KIND_OUTPUT
    const char* description;  // at most 63 characters reach the host
    const char* nature;       // at most 15 characters; null leaves the record's as it is
};

// Fills the component's one static NodeInfo record with the variable and
// returns it. Each text field receives its text and terminator only; bytes
// behind keep what earlier calls left there.
NodeInfo* DescribeVariable(const Variable& variable) noexcept;

template <typename Model>
concept ComponentModel = std::is_trivially_copyable_v<typename Model::InstanceData> &&
                             sizeof(typename Model::InstanceData) <= 0xFFFF &&
                         requires(typename Model::InstanceData& data, SolverData& solver,
                                  const MatrixBlock& matrix, const VectorBlock& vectors,
                                  MemHandle handle, const char* name, double number,
                                  double& result) {
    {std::span<const Variable>(Model::kDescription)};
    { Model::Declare(data, solver) }
    noexcept;
    { Model::Stamp(data, std::as_const(solver), matrix, handle) }
    noexcept;
    { Model::Evaluate(data, std::as_const(solver), vectors) }
    noexcept;
    { Model::HasOutput(name) }
    noexcept->std::same_as<bool>;
    { Model::GetOutput(std::as_const(data), number, result) }
    noexcept->std::same_as<int>;
};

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

namespace frame {

constexpr std::uint16_t NodeCount(std::span<const Variable> description) noexcept {
    std::uint16_t count = 0;
    for (const Variable& variable : description) {
        count = static_cast<std::uint16_t>(count + (variable.kind == UDM_KIND_NODE ? 1 : 0));
    }
    return count;
}

// Call kinds that reach the blocks: 2, 3 and 4 need both, 6 the vector only.
template <ComponentModel Model>
int RunWithBlocks(int callKind, const double* outputIndex, double* result,
                  typename Model::InstanceData& data, SolverData& solver,
                  MemHandle instance) noexcept {
    const bool needsMatrix = callKind != UDM_CALL_GET_OUTPUT;
    BlockLocks blocks(solver.vectorBlock, needsMatrix ? solver.matrixBlock : nullptr);
    if (const int code = blocks.Lock(needsMatrix); code != UDM_OK) {
        return code;
    }
    switch (callKind) {
        case UDM_CALL_STAMP:
            Model::Stamp(data, solver, MatrixBlock(blocks.matrix(), solver), instance);
            return UDM_OK;
        case UDM_CALL_EVALUATE:
            Model::Evaluate(data, solver, VectorBlock(blocks.vector()));
            return UDM_OK;
        case UDM_CALL_GET_OUTPUT:
            if (outputIndex == nullptr || result == nullptr) {
                return UDM_ERR_NO_HANDLE;
            }
            return Model::GetOutput(data, *outputIndex, *result);
        default:  // UDM_CALL_CHECK_BLOCKS
            return UDM_OK;
    }
}

}  // namespace frame

// UDMInit: keeps the callbacks and writes the node count, the size of the
// model's instance block and a third word of 0.
template <ComponentModel Model>
int RunUDMInit(MessageFunc messageFunc, QueryFunc queryFunc, ModelInitInfo* initInfo) noexcept {
    StoreHostCallbacks(messageFunc, queryFunc);
    if (initInfo != nullptr) {
        initInfo->nodeCount = frame::NodeCount(Model::kDescription);
        initInfo->instanceDataSize = sizeof(typename Model::InstanceData);
        initInfo->thirdWord = 0;
    }
    return 0;
}

// ListNodeInfo2: the description record of entry `index`, or null past the
// table (and for negative indices), the record unchanged.
template <ComponentModel Model>
NodeInfo* RunListNodeInfo2(std::int32_t index) noexcept {
    const std::span<const Variable> description(Model::kDescription);
    if (index < 0 || static_cast<std::size_t>(index) >= description.size()) {
        return nullptr;
    }
    return DescribeVariable(description[static_cast<std::size_t>(index)]);
}

// UDMMain64: the frame around the model's bodies.
template <ComponentModel Model>
int RunUDMMain64(int callKind, const char* outputName, const double* outputIndex, double* result,
                 MemHandle instance, MemHandle solver) noexcept {
    if (instance == nullptr || solver == nullptr) {
        return UDM_ERR_NO_HANDLE;
    }
    const HandleLock instanceLock(instance);
    if (instanceLock.memory() == nullptr) {
        return UDM_ERR_LOCK;
    }
    const HandleLock solverLock(solver);
    if (solverLock.memory() == nullptr) {
        return UDM_ERR_LOCK;
    }
    auto& data = *static_cast<typename Model::InstanceData*>(instanceLock.memory());
    auto& solverData = *static_cast<SolverData*>(solverLock.memory());
    switch (callKind) {
        case UDM_CALL_DECLARE:
            Model::Declare(data, solverData);
            return UDM_OK;
        case UDM_CALL_HAS_OUTPUT:
            if (outputName == nullptr || result == nullptr) {
                return UDM_ERR_NO_HANDLE;
            }
            *result = Model::HasOutput(outputName) ? 1.0 : 0.0;
            return UDM_OK;
        case UDM_CALL_STAMP:
        case UDM_CALL_EVALUATE:
        case UDM_CALL_CHECK_BLOCKS:
        case UDM_CALL_GET_OUTPUT:
            return frame::RunWithBlocks<Model>(callKind, outputIndex, result, data, solverData,
                                               instance);
        default:
            return UDM_OK;
    }
}

}  // namespace rovesk

// Defines the five entry points of a component from its model; use it once,
// in one source file of the component, at namespace scope.
#define ROVESK_DEFINE_ENTRY_POINTS(Model)                                                          \
    extern "C" {                                                                                   \
    int GetVersionNumber() noexcept {                                                              \
        return UDM_INTERFACE_VERSION;                                                              \
    }                                                                                              \
    int UDCmodelOpt() noexcept {                                                                   \
        return UDM_MODEL_OPTIONS;                                                                  \
    }                                                                                              \
    int UDMInit(MessageFunc messageFunc, QueryFunc queryFunc, ModelInitInfo* initInfo) noexcept {  \
        return ::rovesk::RunUDMInit<Model>(messageFunc, queryFunc, initInfo);                      \
    }                                                                                              \
    NodeInfo* ListNodeInfo2(std::int32_t index) noexcept {                                         \
        return ::rovesk::RunListNodeInfo2<Model>(index);                                           \
    }                                                                                              \
    int UDMMain64(int callKind, const char* outputName, const double* outputIndex, double* result, \
                  MemHandle instance, MemHandle solver) noexcept {                                 \
        return ::rovesk::RunUDMMain64<Model>(callKind, outputName, outputIndex, result, instance,  \
                                             solver);                                              \
    }                                                                                              \
    }
