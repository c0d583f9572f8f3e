// Stand-in for Windows global memory on other systems.
//
// A movable block's handle is an opaque 64-bit value: bit 63 set, the slot's
// generation in bits 32 to 62 and the slot number in the low half. Freeing a
// block bumps the generation, so a freed handle, or any value that no
// GlobalAlloc returned, is recognised as invalid and never leads to memory.
// A fixed block's handle is its address, which never has bit 63 set on the
// systems the stand-in serves. That makes every function safe to call with
// any handle a host made, in any state.
#define ROVESK_GLOBAL_MEMORY_BUILD 1

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/global_memory.h"
#include "platform/global_memory_faults.h"

namespace {

// Live movable handles a process may hold at once, as on Windows.
constexpr std::size_t kMaxMovableHandles = 65536;

constexpr std::uint64_t kMovableBit = std::uint64_t{1} << 63;
constexpr std::uint32_t kGenerationLimit = 0x80000000u;  // generations use 31 bits

struct Block {
    void* memory = nullptr;  // null while discarded or free
    SIZE_T size = 0;
    UINT lockCount = 0;
    std::uint32_t generation = 1;
    bool live = false;
    bool discardable = false;
};

// Which addresses are live fixed blocks, one bit per 16 bytes of address
// space (calloc's alignment), in bitmaps of 4 GiB of address space each that
// are made on first use. GlobalLock and GlobalUnlock of a fixed block ask
// only this index: blocks allocated one after another have neighbouring bits,
// so a host walking its instances in order stays in cache, where a hash table
// would miss on every look-up.
class FixedIndex {
  public:
    bool Contains(const void* address) const {
        const auto [region, bit] = Locate(address);
        if (region >= kRegions || regions_[region] == nullptr) {
            return false;
        }
        return (regions_[region][bit / 64] >> (bit % 64) & 1) != 0;
    }
    // False when memory for the region's bitmap is short.
    bool Set(const void* address, bool live) {
        const auto [region, bit] = Locate(address);
        if (region >= kRegions) {
            return false;
        }
        auto& words = regions_[region];
        if (words == nullptr) {
            words = static_cast<std::uint64_t*>(std::calloc(kWordsPerRegion, sizeof *words));
            if (words == nullptr) {
                return false;
            }
        }
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        words[bit / 64] = live ? words[bit / 64] | mask : words[bit / 64] & ~mask;
        return true;
    }

  private:
    static constexpr unsigned kGrainBits = 4;
    static constexpr unsigned kRegionBits = 32;
    static constexpr std::size_t kRegions = std::size_t{1} << 16;  // 48-bit addresses
    static constexpr std::size_t kWordsPerRegion =
        (std::size_t{1} << (kRegionBits - kGrainBits)) / 64;

    struct Location {
        std::size_t region;
        std::size_t bit;
    };
    static Location Locate(const void* address) {
        const auto bits = reinterpret_cast<std::uintptr_t>(address);
        if ((bits & ((1u << kGrainBits) - 1)) != 0) {
            return {kRegions, 0};  // not an address calloc returns
        }
        return {static_cast<std::size_t>(bits >> kRegionBits),
                static_cast<std::size_t>((bits & 0xFFFFFFFFu) >> kGrainBits)};
    }

    std::uint64_t* regions_[kRegions] = {};
};

struct Table {
    std::mutex mutex;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> freeSlots;
    std::size_t liveMovable = 0;
    std::unordered_map<void*, SIZE_T> fixedBlocks;  // address to size
    FixedIndex fixedIndex;                          // the same addresses, for locking
    unsigned locksUntilFault = 0;                   // 0: no fault armed
    bool faultFired = false;
};

Table& table() {
    static Table instance;  // built on first use, never destroyed before use ends
    return instance;
}

HGLOBAL MakeHandle(std::uint32_t slot, std::uint32_t generation) {
    const std::uint64_t bits =
        kMovableBit | (std::uint64_t{generation} << 32) | (std::uint64_t{slot} + 1);
    return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(bits));
}

// The live movable block behind a handle, or null. Caller holds the mutex.
Block* Find(Table& t, HGLOBAL handle) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    const std::uint64_t slotPlusOne = bits & 0xFFFFFFFFu;
    if ((bits & kMovableBit) == 0 || slotPlusOne == 0 || slotPlusOne > t.blocks.size()) {
        return nullptr;
    }
    Block& block = t.blocks[slotPlusOne - 1];
    if (!block.live ||
        block.generation != static_cast<std::uint32_t>((bits & ~kMovableBit) >> 32)) {
        return nullptr;
    }
    return &block;
}

// The live fixed block whose address the handle is, or null.
std::unordered_map<void*, SIZE_T>::iterator FindFixed(Table& t, HGLOBAL handle) {
    if (handle == nullptr) {
        return t.fixedBlocks.end();
    }
    return t.fixedBlocks.find(handle);
}

HGLOBAL AllocFixed(SIZE_T bytes) {
    void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (memory == nullptr) {
        return nullptr;
    }
    Table& t = table();
    std::lock_guard guard(t.mutex);
    if (!t.fixedIndex.Set(memory, true)) {
        std::free(memory);
        return nullptr;
    }
    t.fixedBlocks.emplace(memory, bytes);
    return memory;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if ((flags & GMEM_MOVEABLE) == 0) {
        return AllocFixed(bytes);
    }
    void* memory = nullptr;
    if (bytes > 0) {
        memory = std::calloc(bytes, 1);
        if (memory == nullptr) {
            return nullptr;
        }
    }
    Table& t = table();
    std::lock_guard guard(t.mutex);
    if (t.liveMovable == kMaxMovableHandles) {
        std::free(memory);
        return nullptr;
    }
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
    block.discardable = (flags & GMEM_DISCARDABLE) != 0;
    ++t.liveMovable;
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
        const auto fixed = FindFixed(t, handle);
        if (fixed == t.fixedBlocks.end()) {
            return handle;
        }
        t.fixedIndex.Set(fixed->first, false);
        std::free(fixed->first);
        t.fixedBlocks.erase(fixed);
        return nullptr;
    }
    std::free(block->memory);
    const auto slot = static_cast<std::uint32_t>(block - t.blocks.data());
    *block = Block{.generation = block->generation + 1};
    --t.liveMovable;
    if (block->generation != kGenerationLimit) {  // a slot out of generations is retired
        t.freeSlots.push_back(slot);
    }
    return nullptr;
}

HGLOBAL GlobalDiscard(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    Block* block = Find(t, handle);
    if (block == nullptr) {
        // A fixed block shrinks to 0 bytes in place and stays fixed.
        const auto fixed = FindFixed(t, handle);
        if (fixed == t.fixedBlocks.end()) {
            return nullptr;
        }
        fixed->second = 0;
        return handle;
    }
    if (block->lockCount > 0) {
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
    if (block == nullptr) {
        return t.fixedIndex.Contains(handle) ? handle : nullptr;
    }
    if (block->memory == nullptr) {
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
    if (block == nullptr) {
        return t.fixedIndex.Contains(handle) ? 1 : 0;
    }
    if (block->lockCount == 0) {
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
        return t.fixedIndex.Contains(handle) ? 0 : GMEM_INVALID_HANDLE;
    }
    return (block->lockCount & GMEM_LOCKCOUNT) | (block->discardable ? GMEM_DISCARDABLE : 0) |
           (block->memory == nullptr ? GMEM_DISCARDED : 0);
}

SIZE_T GlobalSize(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard guard(t.mutex);
    const Block* block = Find(t, handle);
    if (block == nullptr) {
        const auto fixed = FindFixed(t, handle);
        return fixed == t.fixedBlocks.end() ? 0 : fixed->second;
    }
    return block->size;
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
