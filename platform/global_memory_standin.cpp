// Stand-in for Windows global memory on other systems.
//
// A handle is an opaque 64-bit value: a slot number in its low half and the
// slot's generation in its high half. Freeing a block bumps the generation,
// so a freed handle, or any value that no GlobalAlloc returned, is recognised
// as invalid and never leads to memory. That makes every function safe to
// call with any handle a host made, in any state.
#define ROVESK_GLOBAL_MEMORY_BUILD 1

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/global_memory.h"
#include "platform/global_memory_faults.h"

namespace {

struct Block {
    void* memory = nullptr;  // null while discarded or free
    SIZE_T size = 0;
    UINT lockCount = 0;
    std::uint32_t generation = 1;
    bool live = false;
};

struct Table {
    std::mutex mutex;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> freeSlots;
    unsigned locksUntilFault = 0;  // 0: no fault armed
    bool faultFired = false;
};

Table& table() {
    static Table instance;  // built on first use, never destroyed before use ends
    return instance;
}

HGLOBAL MakeHandle(std::uint32_t slot, std::uint32_t generation) {
    const std::uint64_t bits = (std::uint64_t{generation} << 32) | (std::uint64_t{slot} + 1);
    return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(bits));
}

// The live block behind a handle, or null. Caller holds the table's mutex.
Block* Find(Table& t, HGLOBAL handle) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    const std::uint64_t slotPlusOne = bits & 0xFFFFFFFFu;
    if (slotPlusOne == 0 || slotPlusOne > t.blocks.size()) {
        return nullptr;
    }
    Block& block = t.blocks[slotPlusOne - 1];
    if (!block.live || block.generation != static_cast<std::uint32_t>(bits >> 32)) {
        return nullptr;
    }
    return &block;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT /*flags*/, SIZE_T bytes) {
    void* memory = nullptr;
    if (bytes > 0) {
        memory = std::calloc(bytes, 1);
        if (memory == nullptr) {
            return nullptr;
        }
    }
    Table& t = table();
    std::lock_guard guard(t.mutex);
    std::uint32_t slot = 0;
    if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(t.blocks.size());
        t.blocks.emplace_back();
    }
    Block& block = t.blocks[slot];
    block.memory = memory;
    block.size = bytes;
    block.lockCount = 0;
    block.live = true;
    return MakeHandle(slot, block.generation);
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    Table& t = table();
    std::lock_guard guard(t.mutex);
    Block* block = Find(t, handle);
    if (block == nullptr) {
        return handle;
    }
    std::free(block->memory);
    const auto slot = static_cast<std::uint32_t>(block - t.blocks.data());
    *block = Block{.generation = block->generation + 1};
    if (block->generation != 0) {  // a slot whose generation wrapped is retired
        t.freeSlots.push_back(slot);
    }
    return nullptr;
}

HGLOBAL GlobalDiscard(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    Block* block = Find(t, handle);
    if (block == nullptr || block->lockCount > 0) {
        return nullptr;
    }
    std::free(block->memory);
    block->memory = nullptr;
    block->size = 0;
    return handle;
}

LPVOID GlobalLock(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    if (t.locksUntilFault > 0 && --t.locksUntilFault == 0) {
        t.faultFired = true;
        return nullptr;
    }
    Block* block = Find(t, handle);
    if (block == nullptr || block->memory == nullptr) {
        return nullptr;
    }
    if (block->lockCount < GMEM_LOCKCOUNT) {
        ++block->lockCount;
    }
    return block->memory;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    Block* block = Find(t, handle);
    if (block == nullptr || block->lockCount == 0) {
        return 0;
    }
    --block->lockCount;
    return block->lockCount != 0;
}

UINT GlobalFlags(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    const Block* block = Find(t, handle);
    if (block == nullptr) {
        return GMEM_INVALID_HANDLE;
    }
    return (block->lockCount & GMEM_LOCKCOUNT) | (block->memory == nullptr ? GMEM_DISCARDED : 0);
}

SIZE_T GlobalSize(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    const Block* block = Find(t, handle);
    return block == nullptr ? 0 : block->size;
}

void GlobalFailNthLock(unsigned n) {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    t.locksUntilFault = n;
    t.faultFired = false;
}

bool GlobalLockFaultFired() {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    return t.faultFired;
}

}  // extern "C"
