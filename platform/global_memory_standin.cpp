// Stand-in for Windows global memory on other systems.
//
// A movable block's handle is an opaque 64-bit value: bit 63 set, the slot's
// generation in bits 32 to 62 and the slot number plus one in the low half.
// Freeing a block bumps the generation, so a freed handle, or any value that
// no GlobalAlloc returned, is recognised as invalid and never leads to memory.
// A fixed block's handle is its address, which never has bit 63 set on the
// systems the stand-in serves. That makes every function safe to call with
// any handle a host made, in any state.
//
// Locking takes no mutex. A slot keeps its generation, its live, discarded
// and discardable bits and its lock count in one atomic word, so GlobalLock
// checks the handle against the slot and raises the count in one
// compare-and-swap, and GlobalDiscard refuses a locked block the same way: no
// lock slips in between the check and the change. Slots live in chunks that
// are made once and never move or go away, so any handle value leads at most
// to a slot's word, never to freed memory. Allocating, freeing and discarding
// call the allocator anyway; they take one mutex among themselves.
#define ROVESK_GLOBAL_MEMORY_BUILD 1

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "platform/global_memory.h"
#include "platform/global_memory_faults.h"

namespace {

// Live movable handles a process may hold at once, as on Windows.
constexpr std::size_t kMaxMovableHandles = 65536;

constexpr std::uint64_t kMovableBit = std::uint64_t{1} << 63;

// A slot's state word.
constexpr std::uint64_t kCountMask = GMEM_LOCKCOUNT;  // bits 0 to 7, stop at 255
constexpr std::uint64_t kDiscardedBit = 1u << 8;
constexpr std::uint64_t kDiscardableBit = 1u << 9;
constexpr std::uint64_t kLiveBit = 1u << 10;
constexpr unsigned kGenerationShift = 32;  // bits 32 to 63
constexpr std::uint64_t kIdentityMask = ~std::uint64_t{0xFFFFFFFFu} | kLiveBit;
constexpr std::uint32_t kGenerationLimit = 0x80000000u;  // handles carry 31 bits

struct Slot {
    std::atomic<std::uint64_t> state;
    // Set before the state word makes the block live, cleared by discarding.
    std::atomic<void*> memory;
    std::atomic<SIZE_T> size;
};

// Slot numbers in chunks of 4096; a slot whose generations ran out is retired
// for good, so beyond the 65536 live ones there is room for a great many
// retired ones (each takes 2^31 frees).
constexpr std::size_t kChunkSlots = 4096;
constexpr std::size_t kChunks = 1024;

constinit std::atomic<Slot*> chunks[kChunks] = {};

// Which addresses are live fixed blocks, one bit per 16 bytes of address
// space (calloc's alignment), in bitmaps of 4 GiB of address space each that
// are made on first use and kept. GlobalLock and GlobalUnlock of a fixed
// block ask only this index, without a mutex: blocks allocated one after
// another have neighbouring bits, so a host walking its instances in order
// stays in cache, where a hash table would miss on every look-up.
class FixedIndex {
  public:
    bool Contains(const void* address) const {
        const auto [region, bit] = Locate(address);
        if (region >= kRegions) {
            return false;
        }
        std::uint64_t* words = regions_[region].load(std::memory_order_acquire);
        if (words == nullptr) {
            return false;
        }
        // Acquire: pairs with Set's release, so the block's zeroed bytes are
        // seen by whoever locks it.
        return (Word(words, bit).load(std::memory_order_acquire) >> (bit % 64) & 1) != 0;
    }
    // False when memory for the region's bitmap is short. Callers hold the
    // allocation mutex.
    bool Set(const void* address, bool live) {
        const auto [region, bit] = Locate(address);
        if (region >= kRegions) {
            return false;
        }
        std::uint64_t* words = regions_[region].load(std::memory_order_relaxed);
        if (words == nullptr) {
            // calloc's zero pages of a bitmap this large are mapped only as
            // they are first written, so the index takes memory for the
            // addresses in use rather than the 32 MiB of its whole region.
            words = static_cast<std::uint64_t*>(std::calloc(kWordsPerRegion, sizeof *words));
            if (words == nullptr) {
                return false;
            }
            regions_[region].store(words, std::memory_order_release);
        }
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if (live) {
            Word(words, bit).fetch_or(mask, std::memory_order_release);
        } else {
            Word(words, bit).fetch_and(~mask, std::memory_order_relaxed);
        }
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

    // The word that holds the bit, reached atomically.
    static std::atomic_ref<std::uint64_t> Word(std::uint64_t* words, std::size_t bit) {
        return std::atomic_ref<std::uint64_t>(words[bit / 64]);
    }
    static_assert(std::atomic_ref<std::uint64_t>::required_alignment <= alignof(std::max_align_t));

    std::atomic<std::uint64_t*> regions_[kRegions] = {};
};

constinit FixedIndex fixedIndex;

// The fault switch is read by every GlobalLock, so it sits on a line of its
// own that only arming writes.
alignas(64) constinit std::atomic<bool> faultArmed{false};

// The calling thread's lock balance (GlobalLocksHeld). Initial-exec: a
// plain load and store at a fixed offset from the thread pointer, where the
// default model would call into the dynamic linker on every lock.
constinit thread_local __attribute__((tls_model("initial-exec"))) long long locksHeld = 0;

// The calling thread's clamps (GlobalLockClamps), and the handles of its last
// few, which only a clamp writes.
constinit thread_local __attribute__((tls_model("initial-exec"))) unsigned long long lockClamps = 0;
constexpr std::size_t kClampsKept = 8;
constinit thread_local HGLOBAL clampedHandles[kClampsKept] = {};

// Out of line, returning `result` for the caller to return, so that the
// locking paths that never clamp keep their registers and stack untouched.
[[gnu::noinline, gnu::cold]] void* RecordClamp(HGLOBAL handle, void* result) {
    clampedHandles[lockClamps % kClampsKept] = handle;
    ++lockClamps;
    return result;
}

// An unlock that the count refused at 0: an unlock too many all the same.
[[gnu::noinline, gnu::cold]] BOOL RefusedUnlock(HGLOBAL handle) {
    --locksHeld;
    RecordClamp(handle, nullptr);
    return 0;
}

// GlobalBlockEpoch, raised under the allocation mutex. Read around every call
// a host makes, written seldom: a line of its own.
alignas(64) constinit std::atomic<unsigned long long> blockEpoch{0};

void BlocksChanged() {
    blockEpoch.fetch_add(1, std::memory_order_release);
}

// What allocating, freeing, discarding and the fault switch keep, under one
// mutex. Made on first use and never destroyed, so a host may still free
// blocks while the process ends.
struct Registry {
    std::mutex mutex;
    std::vector<std::uint32_t> freeSlots;
    std::uint32_t unusedSlot = 0;  // slots from here on were never handed out
    std::size_t liveMovable = 0;
    unsigned locksUntilFault = 0;  // 0: no fault armed
    bool faultFired = false;
};

Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

bool IsMovable(HGLOBAL handle) {
    return (reinterpret_cast<std::uintptr_t>(handle) & kMovableBit) != 0;
}

// A movable handle's slot and the identity its state word must show (the
// handle's generation and the live bit); no slot for a slot number never
// handed out.
struct Resolved {
    Slot* slot;
    std::uint64_t identity;
};

Resolved Resolve(HGLOBAL handle) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    const std::uint32_t index = static_cast<std::uint32_t>(bits) - 1;  // 0 wraps: no slot
    if (index >= kChunks * kChunkSlots) {
        return {nullptr, 0};
    }
    Slot* chunk = chunks[index / kChunkSlots].load(std::memory_order_acquire);
    if (chunk == nullptr) {
        return {nullptr, 0};
    }
    const std::uint64_t generation = (bits & ~kMovableBit) >> kGenerationShift;
    return {&chunk[index % kChunkSlots], generation << kGenerationShift | kLiveBit};
}

bool Matches(std::uint64_t state, const Resolved& r) {
    return (state & kIdentityMask) == r.identity;
}

HGLOBAL MakeHandle(std::uint32_t slot, std::uint64_t generation) {
    const std::uint64_t bits =
        kMovableBit | generation << kGenerationShift | (std::uint64_t{slot} + 1);
    return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(bits));
}

// A slot for a new block, or none when every slot number is live or retired
// or memory is short. Caller holds the mutex.
Slot* TakeSlot(Registry& r, std::uint32_t& number) {
    if (!r.freeSlots.empty()) {
        number = r.freeSlots.back();
        r.freeSlots.pop_back();
    } else {
        if (r.unusedSlot == kChunks * kChunkSlots) {
            return nullptr;
        }
        number = r.unusedSlot;
        if (number % kChunkSlots == 0) {
            auto* chunk = new (std::nothrow) Slot[kChunkSlots];
            if (chunk == nullptr) {
                return nullptr;
            }
            for (std::size_t i = 0; i < kChunkSlots; ++i) {
                chunk[i].state.store(std::uint64_t{1} << kGenerationShift,
                                     std::memory_order_relaxed);
            }
            chunks[number / kChunkSlots].store(chunk, std::memory_order_release);
        }
        ++r.unusedSlot;
    }
    return &chunks[number / kChunkSlots].load(std::memory_order_relaxed)[number % kChunkSlots];
}

HGLOBAL AllocMovable(UINT flags, SIZE_T bytes) {
    void* memory = nullptr;
    if (bytes > 0) {
        memory = std::calloc(bytes, 1);
        if (memory == nullptr) {
            return nullptr;
        }
    }
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    std::uint32_t number = 0;
    Slot* slot = r.liveMovable == kMaxMovableHandles ? nullptr : TakeSlot(r, number);
    if (slot == nullptr) {
        std::free(memory);
        return nullptr;
    }
    const std::uint64_t generation =
        slot->state.load(std::memory_order_relaxed) >> kGenerationShift;
    slot->memory.store(memory, std::memory_order_relaxed);
    slot->size.store(bytes, std::memory_order_relaxed);
    // Release: whoever sees the block live sees its memory and size.
    slot->state.store(generation << kGenerationShift | kLiveBit | (bytes == 0 ? kDiscardedBit : 0) |
                          ((flags & GMEM_DISCARDABLE) != 0 ? kDiscardableBit : 0),
                      std::memory_order_release);
    ++r.liveMovable;
    return MakeHandle(number, generation);
}

// A fixed block's size sits in a header just before its memory, where
// GlobalSize finds it without a mutex once the index says that the handle is
// a live fixed block (and so that header is there).
constexpr std::size_t kFixedHeader = 16;  // keeps calloc's 16-byte alignment
static_assert(sizeof(std::atomic<SIZE_T>) <= kFixedHeader);

std::atomic<SIZE_T>& FixedSize(HGLOBAL memory) {
    return *std::launder(
        reinterpret_cast<std::atomic<SIZE_T>*>(static_cast<std::byte*>(memory) - kFixedHeader));
}

HGLOBAL AllocFixed(SIZE_T bytes) {
    if (bytes > SIZE_MAX - kFixedHeader - 1) {
        return nullptr;
    }
    auto* raw = static_cast<std::byte*>(std::calloc(kFixedHeader + (bytes == 0 ? 1 : bytes), 1));
    if (raw == nullptr) {
        return nullptr;
    }
    new (raw) std::atomic<SIZE_T>(bytes);
    void* const memory = raw + kFixedHeader;
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    if (!fixedIndex.Set(memory, true)) {
        std::free(raw);
        return nullptr;
    }
    return memory;
}

// Whether the handle is a live fixed block. Caller holds the mutex, so that
// the block stays live while the caller works on it.
bool IsLiveFixed(HGLOBAL handle) {
    return handle != nullptr && !IsMovable(handle) && fixedIndex.Contains(handle);
}

bool LockFaultFiresNow() {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    if (r.locksUntilFault == 0 || --r.locksUntilFault > 0) {
        return false;
    }
    r.faultFired = true;
    faultArmed.store(false, std::memory_order_relaxed);
    return true;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    return (flags & GMEM_MOVEABLE) != 0 ? AllocMovable(flags, bytes) : AllocFixed(bytes);
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    if (!IsMovable(handle)) {
        if (!IsLiveFixed(handle)) {
            return handle;
        }
        fixedIndex.Set(handle, false);
        std::free(static_cast<std::byte*>(handle) - kFixedHeader);
        BlocksChanged();
        return nullptr;
    }
    const Resolved resolved = Resolve(handle);
    // Under the mutex only the lock count can change beside us, so the check
    // and the exchange need not be one step.
    if (resolved.slot == nullptr ||
        !Matches(resolved.slot->state.load(std::memory_order_relaxed), resolved)) {
        return handle;
    }
    const std::uint64_t next = (resolved.identity >> kGenerationShift) + 1;
    resolved.slot->state.exchange(next << kGenerationShift, std::memory_order_acq_rel);
    std::free(resolved.slot->memory.exchange(nullptr, std::memory_order_relaxed));
    BlocksChanged();
    --r.liveMovable;
    if (next != kGenerationLimit) {  // a slot out of generations is retired
        const auto number =
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)) - 1;
        r.freeSlots.push_back(number);
    }
    return nullptr;
}

HGLOBAL GlobalDiscard(HGLOBAL handle) {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    if (!IsMovable(handle)) {
        // A fixed block shrinks to 0 bytes in place and stays fixed.
        if (!IsLiveFixed(handle)) {
            return nullptr;
        }
        FixedSize(handle).store(0, std::memory_order_relaxed);
        BlocksChanged();
        return handle;
    }
    const Resolved resolved = Resolve(handle);
    if (resolved.slot == nullptr) {
        return nullptr;
    }
    std::uint64_t state = resolved.slot->state.load(std::memory_order_relaxed);
    do {
        if (!Matches(state, resolved) || (state & kCountMask) != 0) {
            return nullptr;
        }
        if ((state & kDiscardedBit) != 0) {
            return handle;
        }
        // Acquire: the last unlock's writes into the block come before its freeing.
    } while (!resolved.slot->state.compare_exchange_weak(
        state, state | kDiscardedBit, std::memory_order_acquire, std::memory_order_relaxed));
    std::free(resolved.slot->memory.exchange(nullptr, std::memory_order_relaxed));
    BlocksChanged();
    return handle;
}

LPVOID GlobalLock(HGLOBAL handle) {
    if (faultArmed.load(std::memory_order_relaxed) && LockFaultFiresNow()) {
        return nullptr;
    }
    if (!IsMovable(handle)) {
        if (!fixedIndex.Contains(handle)) {
            return nullptr;
        }
        // The size header is asked into the cache now: whoever locks a
        // block tends to ask its size next, and the header may sit on the
        // line before the block's first.
        __builtin_prefetch(static_cast<std::byte*>(handle) - kFixedHeader);
        ++locksHeld;
        return handle;
    }
    const Resolved resolved = Resolve(handle);
    if (resolved.slot == nullptr) {
        return nullptr;
    }
    // Acquire throughout: a state that shows the block live comes with its
    // memory pointer.
    std::uint64_t state = resolved.slot->state.load(std::memory_order_acquire);
    do {
        if ((state & (kIdentityMask | kDiscardedBit)) != resolved.identity) {
            return nullptr;
        }
        if ((state & kCountMask) == kCountMask) {
            ++locksHeld;  // the count stops; the thread's balance does not
            return RecordClamp(handle, resolved.slot->memory.load(std::memory_order_relaxed));
        }
    } while (!resolved.slot->state.compare_exchange_weak(
        state, state + 1, std::memory_order_acquire, std::memory_order_acquire));
    ++locksHeld;
    void* const memory = resolved.slot->memory.load(std::memory_order_relaxed);
    if ((state & kCountMask) == kCountMask - 1) [[unlikely]] {
        return RecordClamp(handle, memory);  // brought to the stop
    }
    return memory;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    if (!IsMovable(handle)) {
        if (!fixedIndex.Contains(handle)) {
            return 0;
        }
        --locksHeld;
        return 1;
    }
    const Resolved resolved = Resolve(handle);
    if (resolved.slot == nullptr) {
        return 0;
    }
    std::uint64_t state = resolved.slot->state.load(std::memory_order_relaxed);
    do {
        if (!Matches(state, resolved)) {
            return 0;
        }
        if ((state & kCountMask) == 0) {
            return RefusedUnlock(handle);
        }
        // Release: writes into the block come before a discard that follows.
    } while (!resolved.slot->state.compare_exchange_weak(
        state, state - 1, std::memory_order_release, std::memory_order_relaxed));
    --locksHeld;
    return (state & kCountMask) != 1;
}

UINT GlobalFlags(HGLOBAL handle) {
    if (!IsMovable(handle)) {
        return fixedIndex.Contains(handle) ? 0 : GMEM_INVALID_HANDLE;
    }
    const Resolved resolved = Resolve(handle);
    if (resolved.slot == nullptr) {
        return GMEM_INVALID_HANDLE;
    }
    const std::uint64_t state = resolved.slot->state.load(std::memory_order_relaxed);
    if (!Matches(state, resolved)) {
        return GMEM_INVALID_HANDLE;
    }
    return static_cast<UINT>(state & kCountMask) |
           ((state & kDiscardableBit) != 0 ? GMEM_DISCARDABLE : 0) |
           ((state & kDiscardedBit) != 0 ? GMEM_DISCARDED : 0);
}

SIZE_T GlobalSize(HGLOBAL handle) {
    if (!IsMovable(handle)) {
        return fixedIndex.Contains(handle) ? FixedSize(handle).load(std::memory_order_relaxed) : 0;
    }
    const Resolved resolved = Resolve(handle);
    if (resolved.slot == nullptr) {
        return 0;
    }
    const std::uint64_t state = resolved.slot->state.load(std::memory_order_acquire);
    if (!Matches(state, resolved) || (state & kDiscardedBit) != 0) {
        return 0;
    }
    return resolved.slot->size.load(std::memory_order_relaxed);
}

void GlobalFailNthLock(unsigned n) {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    r.locksUntilFault = n;
    r.faultFired = false;
    faultArmed.store(n > 0, std::memory_order_relaxed);
}

bool GlobalLockFaultFired() {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    return r.faultFired;
}

long long GlobalLocksHeld() {
    return locksHeld;
}

unsigned long long GlobalLockClamps() {
    return lockClamps;
}

int GlobalLockClampedSince(unsigned long long mark, HGLOBAL handle) {
    const unsigned long long since = mark < lockClamps ? lockClamps - mark : 0;
    for (unsigned long long k = 1; k <= since && k <= kClampsKept; ++k) {
        if (clampedHandles[(lockClamps - k) % kClampsKept] == handle) {
            return 1;
        }
    }
    return since > kClampsKept ? -1 : 0;
}

unsigned long long GlobalBlockEpoch() {
    return blockEpoch.load(std::memory_order_acquire);
}

}  // extern "C"
