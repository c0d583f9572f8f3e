/*
 * Keeps four blocks of global memory for one component instance, fills the bytes that belong to
 * the host with a known pattern, and compares them later to find what changed. Construction
 * allocates the instance and solver blocks, and ReplaceBlocks then makes the vector and matrix
 * blocks, writes their handles and offsets into SolverData, sets the guards and notes the
 * addresses. Reads and writes go through lock, copy and unlock helpers, while vector copies, guard
 * checks and prefetching use the noted addresses when ReachedDirectly() allows it. Freeing,
 * replacing or injecting a fault drops those addresses, and Know() sets them again.
 */
#include "host/instance.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/lock_counts.h"
#include "platform/global_memory.h"
#include "platform/global_memory_faults.h"

namespace rovesk::host {
namespace {

// Runs f(pointer) on the locked block; a discarded block gives f(nullptr).
template <typename F>
auto WithLocked(MemHandle handle, F f) {
    auto* memory = static_cast<std::byte*>(handle == nullptr ? nullptr : GlobalLock(handle));
    // The destructor unlocks even when f throws, and it skips a failed lock, which has no lock
    // count to give back.
    struct Unlock {
        MemHandle handle;
        void* memory;
        ~Unlock() {
            if (memory != nullptr) {
                GlobalUnlock(handle);
            }
        }
    } unlock{handle, memory};
    // The result is built before the unlock, so f may copy out of the block but should not return
    // a pointer into it: a movable block may move once unlocked.
    return f(memory);
}

// Turns a null or discarded block into an exception, so the copy helpers never hand memcpy an
// address computed from null.
std::byte* Require(std::byte* memory) {
    if (memory == nullptr) {
        throw std::logic_error("block is not accessible");
    }
    return memory;
}

// Copies size bytes at offset out of, or into, the locked block.
void CopyOut(MemHandle handle, std::size_t offset, void* to, std::size_t size) {
    // Nothing here checks offset and size against the block; callers must have done so.
    WithLocked(handle, [&](std::byte* memory) { std::memcpy(to, Require(memory) + offset, size); });
}

void CopyIn(MemHandle handle, std::size_t offset, const void* from, std::size_t size) {
    WithLocked(handle,
               [&](std::byte* memory) { std::memcpy(Require(memory) + offset, from, size); });
}

template <typename T>
T Read(MemHandle handle, std::size_t offset = 0) {
    // Filled bytewise, so T has to be trivially copyable.
    T value;
    CopyOut(handle, offset, &value, sizeof value);
    return value;
}

template <typename T>
void Write(MemHandle handle, const T& value, std::size_t offset = 0) {
    CopyIn(handle, offset, &value, sizeof value);
}

std::vector<std::byte> Bytes(MemHandle handle) {
    return WithLocked(handle, [handle](std::byte* memory) {
        // Empty rather than an exception, so Contents() still works while a fault has discarded a
        // block.
        if (memory == nullptr) {
            return std::vector<std::byte>{};
        }
        return std::vector<std::byte>(memory, memory + GlobalSize(handle));
    });
}

}  // namespace

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::kNone:
            return "none";
        case Fault::kNullInstance:
            return "null instance";
        case Fault::kNullSolver:
            return "null solver";
        case Fault::kInstanceLockFails:
            return "instance lock fails";
        case Fault::kSolverLockFails:
            return "solver lock fails";
        case Fault::kNullVectorBlock:
            return "null vector block";
        case Fault::kNullMatrixBlock:
            return "null matrix block";
        case Fault::kVectorLockFails:
            return "vector lock fails";
        case Fault::kMatrixLockFails:
            return "matrix lock fails";
    }
    return "?";
}

Instance::Instance(std::size_t instanceDataSize, const BlockLayout& layout)
    : layout_(layout), instanceDataSize_(instanceDataSize) {
    // The destructor does not run when a constructor throws, so the out-of-memory paths free the
    // blocks themselves before throwing.
    AllocateBlocks();
}

Instance::~Instance() {
    FreeBlocks();
}

void Instance::SetTexts(InstanceTexts texts) {
    // An optional that holds an empty string still counts as a text; only when no optional has a
    // value is the pointer null, and texts() then returns its shared empty set.
    const bool any =
        std::any_of(texts.begin(), texts.end(),
                    [](const std::optional<std::string>& text) { return text.has_value(); });
    texts_ = any ? std::make_unique<const InstanceTexts>(std::move(texts)) : nullptr;
}

void Instance::AllocateBlocks() {
    // Both choices give zeroed memory, since GHND is GMEM_MOVEABLE with GMEM_ZEROINIT.
    const UINT flags = layout_.movable ? GHND : GMEM_FIXED | GMEM_ZEROINIT;
    instance_ = GlobalAlloc(flags, instanceDataSize_ + layout_.instanceGuardBytes);
    solver_ = GlobalAlloc(flags, kSolverBlockSize);
    if (instance_ == nullptr || solver_ == nullptr) {
        // One of the two may have succeeded; FreeBlocks accepts null for the other.
        FreeBlocks();
        throw std::runtime_error("out of global memory");
    }
    // Has to come before WriteSolver, which overwrites the front with the record and leaves this
    // pattern in the bytes after it. RestoreGuards later copies the expected bytes into the
    // block's guard zones.
    solverExpected_.fill(std::byte{0x5A});
    SolverData solver{};
    solver.reserved = 0xA5A5;  // host bytes the component must leave alone
    WriteSolver(solver);
    ReplaceBlocks(layout_);  // the vector and matrix blocks, and every guard filled
}

// Leaves the instance and solver blocks in place, so their contents survive apart from
// SolverData's handles and offsets. The constructor uses it too, with vector_ and matrix_ still
// null.
void Instance::ReplaceBlocks(const BlockLayout& layout) {
    blocksKnown_ = false;
    // The instance block is not allocated again, so its guard size must stay as it was: allocated
    // with 64 guard bytes, it keeps 64 even if the new layout says 16. It is saved first because
    // the assignment below overwrites it.
    const std::size_t instanceGuard = layout_.instanceGuardBytes;
    layout_ = layout;
    layout_.instanceGuardBytes = instanceGuard;
    FreeVectorAndMatrix();
    // The new plan must be in place before the allocations, which take their sizes from
    // Expected().
    guards_ = SharedGuardPlan(instanceDataSize_, layout_);
    const UINT flags = layout_.movable ? GHND : GMEM_FIXED | GMEM_ZEROINIT;
    vector_ = GlobalAlloc(flags, Expected(Block::kVector).size());
    matrix_ = GlobalAlloc(flags, Expected(Block::kMatrix).size());
    if (vector_ == nullptr || matrix_ == nullptr) {
        // This frees the instance and solver blocks as well. The object then has four null
        // handles, and host reads and writes that lock a block throw from Require().
        FreeBlocks();
        throw std::runtime_error("out of global memory");
    }
    fault_ = Fault::kNone;
    SolverData solver = ReadSolver();
    solver.vectorBlock = vector_;
    solver.firstVectorOffset = layout_.vectorOffsets[0];
    solver.solutionOffset = layout_.vectorOffsets[1];
    // The eight vector offsets are spread over named fields: 0 is the first vector, 1 the
    // solution, 2 to 6 go to otherVectorOffsets[0] to [4], and 7 is the right-hand side.
    std::copy(layout_.vectorOffsets.begin() + 2, layout_.vectorOffsets.begin() + 7,
              solver.otherVectorOffsets);
    solver.rhsOffset = layout_.vectorOffsets[7];
    solver.matrixBlock = matrix_;
    solver.columnIndexOffset = layout_.columnIndexOffset;
    solver.rowIndexOffset = layout_.rowIndexOffset;
    solver.valueOffset = layout_.valueOffset;
    WriteSolver(solver);
    // The order matters: the solver's guard bytes come from what WriteSolver has just recorded,
    // and the addresses are learnt last, when the blocks and the fault state are settled.
    RestoreGuards();
    LearnBlocks();
}

void Instance::FreeVectorAndMatrix() noexcept {
    GlobalFree(vector_);  // null is ignored
    GlobalFree(matrix_);
    // Nulling the handles makes a second call harmless, as when the destructor runs after a failed
    // ReplaceBlocks.
    vector_ = matrix_ = nullptr;
}

void Instance::FreeBlocks() noexcept {
    blocksKnown_ = false;
    FreeVectorAndMatrix();
    GlobalFree(instance_);
    GlobalFree(solver_);
    instance_ = solver_ = nullptr;
}

MemHandle Instance::HandleOf(Block block) const noexcept {
    return handles()[static_cast<std::size_t>(block)];
}

// SolverData holds this instance's own handles, so its expected bytes are kept per instance and
// passed to the shared plan. The span's length is also the size that ReplaceBlocks allocates for
// the vector and matrix blocks.
std::span<const std::byte> Instance::Expected(Block block) const noexcept {
    return guards_->Expected(block, solverExpected_);
}

namespace {

// The stand-in's block epoch; 0 where there is none.
unsigned long long BlockEpoch() noexcept {
#if defined(ROVESK_HAS_BLOCK_EPOCH)
    return GlobalBlockEpoch();
#else
    // A constant makes the epoch comparison in Know() succeed every time, leaving the decision to
    // its other checks.
    return 0;
#endif
}

// An instance's blocks locked one after another, then their sizes asked for
// together (so that the look-ups overlap); unlocked at the end. A null or
// discarded block has no memory and size 0.
struct LockedBlocks {
    explicit LockedBlocks(const std::array<MemHandle, 4>& blocks) : handles(blocks) {
        for (std::size_t b = 0; b < handles.size(); ++b) {
            memory[b] =
                static_cast<std::byte*>(handles[b] == nullptr ? nullptr : GlobalLock(handles[b]));
        }
        for (std::size_t b = 0; b < handles.size(); ++b) {
            sizes[b] = memory[b] == nullptr ? 0 : GlobalSize(handles[b]);
        }
    }
    ~LockedBlocks() {
        for (std::size_t b = 0; b < handles.size(); ++b) {
            if (memory[b] != nullptr) {
                GlobalUnlock(handles[b]);
            }
        }
    }
    // A copy would unlock the same blocks a second time.
    LockedBlocks(const LockedBlocks&) = delete;
    LockedBlocks& operator=(const LockedBlocks&) = delete;

    std::array<MemHandle, 4> handles;
    std::array<std::byte*, 4> memory{};
    std::array<std::size_t, 4> sizes{};
};

}  // namespace

bool Instance::ReachedDirectly() const noexcept {
    // With a fault injected the host goes through the locks, so a discarded block shows up as null
    // instead of being reached at an old address.
    if (fault_ != Fault::kNone || !blocksKnown_) {
        return false;
    }
#if defined(ROVESK_HAS_BLOCK_EPOCH)
    // No block was freed or discarded since the host found its own live at
    // their sizes, so they are still there: the component has no call that
    // resizes or moves a block but those, and the stand-in's movable memory
    // stays where it is.
    return GlobalBlockEpoch() == knownEpoch_;
#else
    // A fixed block's handle is its address, its memory cannot move, and the
    // component has no call that resizes it. (A movable one may move while
    // unlocked.)
    return !layout_.movable;
#endif
}

// Const, yet it updates the mutable cache, so that VerifyGuards() can refresh it. The flag is
// cleared first and set last, so each early return leaves the blocks marked as unknown.
void Instance::Know(const std::array<std::byte*, 4>& memory,
                    const std::array<std::size_t, 4>& sizes,
                    unsigned long long epoch) const noexcept {
    blocksKnown_ = false;
    // A different epoch means that a block was freed or discarded after the caller read it, so the
    // addresses may already be out of date.
    if (fault_ != Fault::kNone || BlockEpoch() != epoch) {
        return;
    }
    for (std::size_t b = 0; b < memory.size(); ++b) {
        if (memory[b] == nullptr) {
            return;
        }
#if defined(ROVESK_HAS_BLOCK_EPOCH)
        // (The system's functions may give a block more bytes than asked for.)
        if (sizes[b] != Expected(kAllBlocks[b]).size()) {
            return;
        }
#endif
    }
    (void)sizes;
    known_ = memory;
    knownEpoch_ = epoch;
    blocksKnown_ = true;
}

void Instance::LearnBlocks() const noexcept {
    // Read before locking: a discard between the two steps then changes the epoch and Know()
    // refuses the addresses. Read afterwards, it would go unnoticed.
    const unsigned long long epoch = BlockEpoch();
    const LockedBlocks locked(handles());
    Know(locked.memory, locked.sizes, epoch);
}

void Instance::Prefetch() const noexcept {
    if (!ReachedDirectly()) {
        return;
    }
    for (std::size_t b = 0; b < known_.size(); ++b) {
        // Worked out as an integer because the line before the block lies outside it, where
        // pointer arithmetic is undefined.
        const auto address = reinterpret_cast<std::uintptr_t>(known_[b]);
        const std::size_t bytes = Expected(static_cast<Block>(b)).size();
        // The line just before the block too: the global memory keeps a
        // fixed block's size there, which its lock reads.
        __builtin_prefetch(reinterpret_cast<const void*>(address - 16));
        for (std::size_t at = 0; at < bytes; at += 64) {
            __builtin_prefetch(reinterpret_cast<const void*>(address + at));
        }
        // The steps of 64 can miss the last line when the block does not start on a line boundary.
        // With 100 bytes at address 32, the loop touches 32 and 96, but the last byte, 131, is on
        // the line that starts at 128.
        __builtin_prefetch(reinterpret_cast<const void*>(address + bytes - 1));
    }
}

std::vector<GuardBreach> Instance::VerifyGuards() const {
    if (ReachedDirectly()) {
        // The allocated sizes stand in for GlobalSize here, which saves the look-ups as well as
        // the locks.
        std::array<std::size_t, 4> sizes{};
        for (std::size_t b = 0; b < kAllBlocks.size(); ++b) {
            sizes[b] = Expected(kAllBlocks[b]).size();
        }
        return CompareGuards(*guards_, solverExpected_, known_, sizes);
    }
    // The host locks all four blocks (and finds out whether it may reach
    // them directly next time).
    const unsigned long long epoch = BlockEpoch();
    const LockedBlocks locked(handles());
    Know(locked.memory, locked.sizes, epoch);
    // The blocks stay locked until the comparison has produced its result, because locked is
    // destroyed after that.
    return CompareGuards(*guards_, solverExpected_, locked.memory, locked.sizes);
}

void Instance::RestoreGuards() {
    const GuardPlan& plan = *guards_;
    for (const Block block : kAllBlocks) {
        // The plan keeps all zones in one list; a block's own run from first up to, but not
        // including, last.
        const std::size_t first = plan.blockZones[static_cast<std::size_t>(block)].first;
        const std::size_t last = plan.blockZones[static_cast<std::size_t>(block)].second;
        const MemHandle handle = HandleOf(block);
        WithLocked(handle, [&](std::byte* memory) {
            if (memory == nullptr) {
                return;
            }
            const std::size_t size = GlobalSize(handle);
            const std::span<const std::byte> expected = Expected(block);
            for (std::size_t z = first; z < last; ++z) {
                const GuardPlan::Zone& zone = plan.zones[z];
                // Clipped to both the real block and the expected bytes. For a zone from 96 to 128
                // in a block of 120 bytes, 24 bytes are copied; in a block of 80 the end falls
                // before the beginning and the zone is skipped.
                const std::size_t end = std::min({zone.end, size, expected.size()});
                if (zone.begin < end) {
                    std::memcpy(memory + zone.begin, expected.data() + zone.begin,
                                end - zone.begin);
                }
            }
        });
    }
}

void Instance::Inject(Fault fault) {
    fault_ = fault;
    // Dropped before anything is discarded, so no later access uses a noted address.
    blocksKnown_ = false;
    switch (fault) {
        case Fault::kNullVectorBlock:
        case Fault::kNullMatrixBlock: {
            // Only the handle inside SolverData becomes null; vector_ and matrix_ keep theirs, so
            // the blocks can still be freed. Going through WriteSolver makes the null the expected
            // value, so VerifyGuards() does not report it.
            SolverData solver = ReadSolver();
            (fault == Fault::kNullVectorBlock ? solver.vectorBlock : solver.matrixBlock) = nullptr;
            WriteSolver(solver);
            break;
        }
        case Fault::kInstanceLockFails:
            GlobalDiscard(instance_);
            break;
        case Fault::kSolverLockFails:
            GlobalDiscard(solver_);
            break;
        case Fault::kVectorLockFails:
            GlobalDiscard(vector_);
            break;
        case Fault::kMatrixLockFails:
            GlobalDiscard(matrix_);
            break;
        // The null instance and null solver faults change no block: callInstance() and
        // callSolver() look at fault_ and return null.
        default:
            break;
    }
}

std::array<unsigned, 4> Instance::LockCounts() const {
    return LockCountsOf(handles());
}

BlockContents Instance::Contents() const {
    return {Bytes(instance_), Bytes(solver_), Bytes(vector_), Bytes(matrix_)};
}

SolverData Instance::ReadSolver() const {
    return Read<SolverData>(solver_);
}

// Whatever the record holds becomes the expected content. Reading SolverData, changing a field and
// writing it back therefore also accepts host fields that the component has altered, so call
// VerifyGuards() first if those should be reported.
void Instance::WriteSolver(const SolverData& data) {
    // The block is written first, so if that throws, the expected bytes stay as they were.
    Write(solver_, data);
    // What the host writes into its own fields is what they must keep.
    std::memcpy(solverExpected_.data(), &data, sizeof data);
}

void Instance::RequireDeclared(std::size_t size) const {
    if (size > instanceDataSize_) {
        throw std::out_of_range("the record is larger than the instance's declared data");
    }
}

// Does not check the size itself; WriteInstanceData calls RequireDeclared first, which keeps the
// write out of the guard bytes.
void Instance::WriteInstanceBytes(const void* from, std::size_t size) {
    CopyIn(instance_, 0, from, size);
}

bool Instance::ReadInstanceBytes(std::size_t offset, void* to, std::size_t size) const {
    // Subtracting avoids overflow in offset + size. With 100 declared bytes, offset 8 and a size
    // of SIZE_MAX - 3, the sum would wrap to 4 and pass, whereas comparing the size with 92
    // rejects it.
    if (offset > instanceDataSize_ || size > instanceDataSize_ - offset) {
        return false;
    }
    CopyOut(instance_, offset, to, size);
    return true;
}

namespace {

// Takes a number of slots, not an index, so one check serves both single slots and whole spans.
void RequireSlot(const BlockLayout& layout, std::size_t vector, std::size_t slots) {
    if (vector >= layout.vectorOffsets.size() || slots > layout.slotsPerVector) {
        throw std::out_of_range("more slots than the vector holds");
    }
}

// The limit is the block's capacity, not the number of entries in use.
void RequireElement(const BlockLayout& layout, std::size_t element) {
    if (element >= layout.entryCapacity) {
        throw std::out_of_range("more entries than the matrix block holds");
    }
}

}  // namespace

double Instance::VectorSlot(std::size_t vector, std::size_t slot) const {
    // An index becomes a count by adding one: with 10 slots per vector, slot 9 asks for 10 and
    // passes, while slot 10 asks for 11 and throws.
    RequireSlot(layout_, vector, slot + 1);
    return Read<double>(vector_, layout_.vectorOffsets[vector] + slot * sizeof(double));
}

void Instance::SetVectorSlot(std::size_t vector, std::size_t slot, double value) {
    RequireSlot(layout_, vector, slot + 1);
    Write(vector_, value, layout_.vectorOffsets[vector] + slot * sizeof value);
}

// Null means only that the caller has to lock, not that the block is gone. The pointer is for
// immediate use, since replacing the blocks ends its validity.
std::byte* Instance::DirectVectorMemory() const noexcept {
    return ReachedDirectly() ? known_[static_cast<std::size_t>(Block::kVector)] : nullptr;
}

void Instance::ReadVector(std::size_t vector, std::span<double> values) const {
    RequireSlot(layout_, vector, values.size());
    if (std::byte* const memory = DirectVectorMemory(); memory != nullptr) {
        std::memcpy(values.data(), memory + layout_.vectorOffsets[vector], values.size_bytes());
        return;
    }
    // Reached also when a fault is injected, so a discarded vector block throws here.
    CopyOut(vector_, layout_.vectorOffsets[vector], values.data(), values.size_bytes());
}

void Instance::WriteVector(std::size_t vector, std::span<const double> values) {
    RequireSlot(layout_, vector, values.size());
    if (std::byte* const memory = DirectVectorMemory(); memory != nullptr) {
        std::memcpy(memory + layout_.vectorOffsets[vector], values.data(), values.size_bytes());
        return;
    }
    CopyIn(vector_, layout_.vectorOffsets[vector], values.data(), values.size_bytes());
}

Entry Instance::ReadEntry(std::size_t element) const {
    RequireElement(layout_, element);
    // Rows, columns and values are three separate arrays, not an array of records: element 2 has
    // its row 8 bytes into the row array and its value 16 bytes into the value array. Each of the
    // three reads locks the block anew.
    return {Read<std::int32_t>(matrix_, layout_.rowIndexOffset + element * sizeof(std::int32_t)),
            Read<std::int32_t>(matrix_, layout_.columnIndexOffset + element * sizeof(std::int32_t)),
            Read<double>(matrix_, layout_.valueOffset + element * sizeof(double))};
}

void Instance::WriteEntry(std::size_t element, const Entry& entry) {
    RequireElement(layout_, element);
    Write(matrix_, entry.column, layout_.columnIndexOffset + element * sizeof entry.column);
    Write(matrix_, entry.row, layout_.rowIndexOffset + element * sizeof entry.row);
    Write(matrix_, entry.value, layout_.valueOffset + element * sizeof entry.value);
}

}  // namespace rovesk::host
