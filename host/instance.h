// One component instance as the host keeps it: its four blocks of global
// memory, the guard zones around what is the component's, and the faults a
// call can meet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/callbacks.h"
#include "host/guards.h"
#include "interface/records.h"

namespace rovesk::host {

// Failures that a call can meet, one at a time.
enum class Fault {
    kNone,
    kNullInstance,
    kNullSolver,
    kInstanceLockFails,
    kSolverLockFails,
    kNullVectorBlock,
    kNullMatrixBlock,
    kVectorLockFails,
    kMatrixLockFails,
};
inline constexpr std::array<Fault, 9> kAllFaults{Fault::kNone,
                                                 Fault::kNullInstance,
                                                 Fault::kNullSolver,
                                                 Fault::kInstanceLockFails,
                                                 Fault::kSolverLockFails,
                                                 Fault::kNullVectorBlock,
                                                 Fault::kNullMatrixBlock,
                                                 Fault::kVectorLockFails,
                                                 Fault::kMatrixLockFails};
const char* FaultName(Fault fault);

// The bytes of every block of an instance, for before/after comparisons.
struct BlockContents {
    std::vector<std::byte> instance, solver, vector, matrix;
    bool operator==(const BlockContents&) const = default;
};

// A matrix entry as the host reads it back.
struct Entry {
    std::int32_t row;
    std::int32_t column;
    double value;
};

// One component instance: its InstanceData, SolverData, VectorBlock and
// MatrixBlock, all global memory owned by the host. Every byte that is not
// the component's (the bytes past the declared InstanceData, SolverData's
// host fields, the bytes around the vectors and entry arrays) holds what the
// host put there, and VerifyGuards() tells which changed.
class Instance {
  public:
    Instance(std::size_t instanceDataSize, const BlockLayout& layout = {});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    MemHandle instanceHandle() const noexcept { return instance_; }
    MemHandle solverHandle() const noexcept { return solver_; }
    MemHandle vectorHandle() const noexcept { return vector_; }
    MemHandle matrixHandle() const noexcept { return matrix_; }
    const BlockLayout& layout() const noexcept { return layout_; }
    std::size_t instanceDataSize() const noexcept { return instanceDataSize_; }
    const std::string& name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const InstanceTexts& texts() const noexcept {
        static const InstanceTexts none;
        return texts_ ? *texts_ : none;
    }
    void SetTexts(InstanceTexts texts);

    // New vector and matrix blocks for the layout, zero inside, guards
    // around; SolverData then leads to them. Any injected fault ends.
    void ReplaceBlocks(const BlockLayout& layout);

    // Makes the next calls meet the fault. Null block handles are written
    // into SolverData; failing locks are discarded blocks, as on Windows.
    // A fault stays until the instance ends or its blocks are replaced.
    void Inject(Fault fault);

    // The handles that the next call passes.
    Fault fault() const noexcept { return fault_; }
    MemHandle callInstance() const noexcept {
        return fault_ == Fault::kNullInstance ? nullptr : instance_;
    }
    MemHandle callSolver() const noexcept {
        return fault_ == Fault::kNullSolver ? nullptr : solver_;
    }
    // The four handles, in block order.
    std::array<MemHandle, 4> handles() const noexcept {
        return {instance_, solver_, vector_, matrix_};
    }

    // Lock counts of the four handles (GMEM_LOCKCOUNT bits of GlobalFlags).
    std::array<unsigned, 4> LockCounts() const;

    // Asks the cache for the lines of the four blocks that a call and its
    // guard check read (where the host reaches the blocks directly; nothing
    // otherwise), so that a host walking many instances has the next ones'
    // on their way.
    void Prefetch() const noexcept;

    // Every guard zone whose bytes changed since the host last set them.
    std::vector<GuardBreach> VerifyGuards() const;
    // Puts the host's bytes back into every guard zone.
    void RestoreGuards();

    BlockContents Contents() const;

    // Host-side reads and writes of the blocks; each locks and unlocks. The
    // instance's own bytes are reached only within the declared size.
    SolverData ReadSolver() const;
    void WriteSolver(const SolverData& data);  // the host fields become the new guard
    // The first sizeof(Record) bytes of the instance's block, as the
    // component's own record (the host itself never looks inside). Throws
    // std::out_of_range for a record larger than the declared size.
    template <typename Record>
    Record ReadInstanceData() const {
        Record data;
        RequireDeclared(sizeof data);
        ReadInstanceBytes(0, &data, sizeof data);
        return data;
    }
    template <typename Record>
    void WriteInstanceData(const Record& data) {
        RequireDeclared(sizeof data);
        WriteInstanceBytes(&data, sizeof data);
    }
    // Bytes of the declared InstanceData; false past its end.
    bool ReadInstanceBytes(std::size_t offset, void* to, std::size_t size) const;
    double VectorSlot(std::size_t vector, std::size_t slot) const;
    void SetVectorSlot(std::size_t vector, std::size_t slot, double value);
    // Slots 0 to values.size() - 1 of a vector, under one lock.
    void ReadVector(std::size_t vector, std::span<double> values) const;
    void WriteVector(std::size_t vector, std::span<const double> values);
    Entry ReadEntry(std::size_t element) const;
    void WriteEntry(std::size_t element, const Entry& entry);

  private:
    void AllocateBlocks();
    void FreeBlocks() noexcept;
    void FreeVectorAndMatrix() noexcept;
    MemHandle HandleOf(Block block) const noexcept;
    // Whether the host may use the blocks at known_ without locking them:
    // no fault injected, and (with the stand-in) no block freed or
    // discarded since it found them there; with the system's functions,
    // fixed blocks only.
    bool ReachedDirectly() const noexcept;
    // Notes where the blocks are, when each is live at the size the host
    // allocated (all four locked at `memory`, sizes `sizes`, the block epoch
    // read before they were locked).
    void Know(const std::array<std::byte*, 4>& memory, const std::array<std::size_t, 4>& sizes,
              unsigned long long epoch) const noexcept;
    // The same after locking each block.
    void LearnBlocks() const noexcept;
    // The vector block's memory where the host may use it without locking,
    // otherwise null.
    std::byte* DirectVectorMemory() const noexcept;
    // What the host put into the block's bytes (the guard bytes hold their
    // pattern, the component's bytes zero), and how many there are.
    std::span<const std::byte> Expected(Block block) const noexcept;
    void RequireDeclared(std::size_t size) const;
    void WriteInstanceBytes(const void* from, std::size_t size);

    // What every call reads comes first, on as few cache lines as may be;
    // the texts after.
    Fault fault_ = Fault::kNone;
    // Where the host last found the four blocks, and the stand-in's block
    // epoch then (ReachedDirectly).
    mutable bool blocksKnown_ = false;
    mutable unsigned long long knownEpoch_ = 0;
    mutable std::array<std::byte*, 4> known_{};
    MemHandle instance_ = nullptr;
    MemHandle solver_ = nullptr;
    MemHandle vector_ = nullptr;
    MemHandle matrix_ = nullptr;
    std::shared_ptr<const GuardPlan> guards_;
    BlockLayout layout_;
    std::size_t instanceDataSize_;
    // SolverData as the host last wrote it, host bytes after it.
    std::array<std::byte, kSolverBlockSize> solverExpected_{};
    std::string name_;
    // Null for an instance without any of the texts, as most are: a large
    // network's instances would keep 120 bytes each for nothing.
    std::unique_ptr<const InstanceTexts> texts_;
};

}  // namespace rovesk::host
