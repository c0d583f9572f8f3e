// The global memory functions as Rovesk and the reference host use them. The
// same cases run against the stand-in and, in the Windows build, against the
// system's own functions, so the stand-in is held to what Windows does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/global_memory.h"
#include "platform/global_memory_faults.h"

namespace {

enum class Op { kLock, kUnlock, kDiscard, kFree };

const char* OpName(Op op) {
    switch (op) {
        case Op::kLock:
            return "GlobalLock";
        case Op::kUnlock:
            return "GlobalUnlock";
        case Op::kDiscard:
            return "GlobalDiscard";
        case Op::kFree:
            return "GlobalFree";
    }
    return "?";
}

// One call on the case's block. `succeeds` means: GlobalLock yields a
// pointer, GlobalUnlock non-zero (still locked), GlobalDiscard the handle,
// GlobalFree null. A freed handle is not looked at again.
struct Step {
    Op op;
    bool succeeds;
    UINT flagsAfter;  // GlobalFlags(handle) afterwards
    SIZE_T sizeAfter;
    int times = 1;
};

struct Case {
    const char* name;
    UINT allocFlags;
    SIZE_T bytes;
    UINT flags;  // GlobalFlags right after GlobalAlloc
    std::vector<Step> steps;
};

constexpr bool kYes = true;
constexpr bool kNo = false;
constexpr UINT kDiscarded = GMEM_DISCARDED;

// clang-format off
const Case kCases[] = {
    {"lock then unlock", GHND, 16, 0, {
        {Op::kLock, kYes, 1, 16},
        {Op::kUnlock, kNo, 0, 16},                // 0 at the last unlock
        {Op::kUnlock, kNo, 0, 16},                // 0 when not locked
        {Op::kFree, kYes, 0, 0}}},
    {"locked twice", GHND, 16, 0, {
        {Op::kLock, kYes, 1, 16},
        {Op::kLock, kYes, 2, 16},                 // the same pointer again
        {Op::kUnlock, kYes, 1, 16},               // non-zero while still locked
        {Op::kUnlock, kNo, 0, 16},
        {Op::kFree, kYes, 0, 0}}},
    {"lock count stops at 255", GHND, 16, 0, {
        {Op::kLock, kYes, GMEM_LOCKCOUNT, 16, 300},
        {Op::kUnlock, kYes, 1, 16, 254},
        {Op::kUnlock, kNo, 0, 16},
        {Op::kFree, kYes, 0, 0}}},
    {"discarded", GHND, 16, 0, {
        {Op::kDiscard, kYes, kDiscarded, 0},
        {Op::kLock, kNo, kDiscarded, 0},
        {Op::kUnlock, kNo, kDiscarded, 0},
        {Op::kDiscard, kYes, kDiscarded, 0},      // again: still the handle
        {Op::kFree, kYes, 0, 0}}},
    {"discard while locked", GHND, 16, 0, {
        {Op::kLock, kYes, 1, 16},
        {Op::kDiscard, kNo, 1, 16},               // refused, block intact
        {Op::kUnlock, kNo, 0, 16},
        {Op::kDiscard, kYes, kDiscarded, 0},
        {Op::kFree, kYes, 0, 0}}},
    {"free while locked", GHND, 16, 0, {
        {Op::kLock, kYes, 1, 16},
        {Op::kLock, kYes, 2, 16},
        {Op::kFree, kYes, 0, 0}}},
    {"zero bytes", GHND, 0, kDiscarded, {
        {Op::kLock, kNo, kDiscarded, 0},
        {Op::kUnlock, kNo, kDiscarded, 0},
        {Op::kFree, kYes, 0, 0}}},
    {"discardable", GHND | GMEM_DISCARDABLE, 16, GMEM_DISCARDABLE, {
        {Op::kLock, kYes, GMEM_DISCARDABLE | 1, 16},
        {Op::kUnlock, kNo, GMEM_DISCARDABLE, 16},
        {Op::kDiscard, kYes, GMEM_DISCARDABLE | kDiscarded, 0},
        {Op::kFree, kYes, 0, 0}}},
    {"fixed", GPTR, 16, 0, {
        {Op::kLock, kYes, 0, 16},                 // its address is its handle
        {Op::kLock, kYes, 0, 16},                 // no lock count
        {Op::kUnlock, kYes, 0, 16},               // always non-zero
        {Op::kFree, kYes, 0, 0}}},
};
// clang-format on

TEST(GlobalMemory, CallsOnOneBlockGiveWhatWindowsGives) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const HGLOBAL handle = GlobalAlloc(c.allocFlags, c.bytes);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(GlobalFlags(handle), c.flags);
        EXPECT_EQ(GlobalSize(handle), c.bytes);
        void* firstPointer = nullptr;
        bool freed = false;
#if defined(ROVESK_HAS_LOCKS_HELD)
        const long long heldAtStart = GlobalLocksHeld();
        long long held = 0;  // what the thread's balance should have gained
#endif
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << ": " << OpName(step.op));
            for (int n = 0; n < step.times; ++n) {
                bool succeeded = false;
                switch (step.op) {
                    case Op::kLock: {
                        void* pointer = GlobalLock(handle);
                        succeeded = pointer != nullptr;
                        if (firstPointer == nullptr) {
                            firstPointer = pointer;
                        } else if (succeeded) {
                            EXPECT_EQ(pointer, firstPointer) << "a locked block moved";
                        }
                        if (succeeded && (c.allocFlags & GMEM_MOVEABLE) == 0) {
                            EXPECT_EQ(pointer, handle);
                        }
                        break;
                    }
                    case Op::kUnlock:
                        succeeded = GlobalUnlock(handle) != 0;
                        break;
                    case Op::kDiscard: {
                        const HGLOBAL result = GlobalDiscard(handle);
                        EXPECT_TRUE(result == nullptr || result == handle);
                        succeeded = result == handle;
                        break;
                    }
                    case Op::kFree: {
                        const HGLOBAL result = GlobalFree(handle);
                        EXPECT_TRUE(result == nullptr || result == handle);
                        succeeded = result == nullptr;
                        freed = succeeded;
                        break;
                    }
                }
                ASSERT_EQ(succeeded, step.succeeds) << "call " << n + 1 << " of " << step.times;
#if defined(ROVESK_HAS_LOCKS_HELD)
                // Every lock that yields memory, less every unlock of the
                // live block, whatever the count did.
                held += step.op == Op::kLock && succeeded ? 1 : step.op == Op::kUnlock ? -1 : 0;
#endif
            }
            if (!freed) {
                EXPECT_EQ(GlobalFlags(handle), step.flagsAfter);
                EXPECT_EQ(GlobalSize(handle), step.sizeAfter);
            }
#if defined(ROVESK_HAS_LOCKS_HELD)
            EXPECT_EQ(GlobalLocksHeld() - heldAtStart, held);  // freeing takes nothing
#endif
        }
        if (!freed) {
            GlobalFree(handle);
        }
    }
}

TEST(GlobalMemory, BlocksStartZeroFilled) {
    for (const UINT flags : {UINT{GHND}, UINT{GPTR}}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        // Dirty the heap first, so that fresh memory is not zero by luck.
        const HGLOBAL dirty = GlobalAlloc(flags, 4096);
        ASSERT_NE(dirty, nullptr);
        auto* bytes = static_cast<unsigned char*>(GlobalLock(dirty));
        ASSERT_NE(bytes, nullptr);
        for (std::size_t i = 0; i < 4096; ++i) {
            bytes[i] = 0xA5;
        }
        GlobalUnlock(dirty);
        GlobalFree(dirty);

        const HGLOBAL handle = GlobalAlloc(flags, 4096);
        ASSERT_NE(handle, nullptr);
        const auto* fresh = static_cast<const unsigned char*>(GlobalLock(handle));
        ASSERT_NE(fresh, nullptr);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < 4096; ++i) {
            nonZero += fresh[i] != 0 ? 1 : 0;
        }
        EXPECT_EQ(nonZero, 0u);
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
}

// Every function refuses the handle: no pointer, no lock, no block. GlobalFree
// gives the handle back (null for null).
void ExpectInvalid(HGLOBAL handle) {
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_EQ(GlobalUnlock(handle), 0);
    EXPECT_EQ(GlobalFlags(handle), UINT{GMEM_INVALID_HANDLE});
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(GlobalDiscard(handle), nullptr);
    EXPECT_EQ(GlobalFree(handle), handle);
}

TEST(GlobalMemory, NullHandleIsInvalidAndNeverLocks) {
    ExpectInvalid(nullptr);
}

// A process holds at most 65536 movable handles at once; fixed blocks do not
// count. A host that gives every instance four blocks runs out at 16384.
TEST(GlobalMemory, MovableHandlesRunOutAt65536) {
    constexpr std::size_t kLimit = 65536;
    std::vector<HGLOBAL> handles;
    handles.reserve(kLimit);
    for (std::size_t i = 0; i < kLimit; ++i) {
        const HGLOBAL handle = GlobalAlloc(GHND, 8);
        if (handle == nullptr) {
            break;
        }
        handles.push_back(handle);
    }
    EXPECT_EQ(handles.size(), kLimit);
    EXPECT_EQ(GlobalAlloc(GHND, 8), nullptr);

    const HGLOBAL fixed = GlobalAlloc(GPTR, 8);
    EXPECT_NE(fixed, nullptr);
    GlobalFree(fixed);

    ASSERT_EQ(GlobalFree(handles.back()), nullptr);
    handles.pop_back();
    const HGLOBAL again = GlobalAlloc(GHND, 8);
    EXPECT_NE(again, nullptr);
    GlobalFree(again);
    for (const HGLOBAL handle : handles) {
        GlobalFree(handle);
    }
}

// Lets threads start together. It spins on a counter instead of using
// std::latch, whose wait goes through a pool of waiters on targets without a
// futex; under Wine a wake-up got lost there and the test hung.
class StartLine {
  public:
    explicit StartLine(std::size_t threads) : waiting_(threads) {}
    void ArriveAndWait() noexcept {
        waiting_.fetch_sub(1);
        while (waiting_.load() > 0) {
            std::this_thread::yield();
        }
    }

  private:
    std::atomic<std::size_t> waiting_;
};

// Threads lock blocks of their own (a movable and a fixed one), one block
// they all share and the block that another thread is discarding (one after
// another), while yet another allocates and frees movable and fixed blocks:
// no lock count is lost or gained, and no lock yields memory that a discard
// freed (the sanitizers would see the reads from it).
TEST(GlobalMemory, ThreadsLockWithoutLosingCountsOrMemory) {
    constexpr std::size_t kLockers = 4;
    constexpr std::size_t kRounds = 4000;
    constexpr std::size_t kBurstEvery = 40;
    constexpr unsigned kBurst = 50;  // shared locks a locker holds at once; 4 x 50 < 255
    constexpr std::size_t kContested = 200;
    constexpr std::size_t kChurn = 5000;  // more than the stand-in's first chunk of slots
    constexpr std::size_t kBytes = 64;

    const HGLOBAL shared = GlobalAlloc(GHND, kBytes);
    ASSERT_NE(shared, nullptr);
    std::vector<HGLOBAL> own(kLockers);
    std::vector<HGLOBAL> ownFixed(kLockers);
    std::vector<HGLOBAL> contested(kContested);
    for (std::size_t t = 0; t < kLockers; ++t) {
        own[t] = GlobalAlloc(GHND, kBytes);
        ownFixed[t] = GlobalAlloc(GPTR, kBytes);
        ASSERT_NE(own[t], nullptr);
        ASSERT_NE(ownFixed[t], nullptr);
    }
    for (HGLOBAL& handle : contested) {
        handle = GlobalAlloc(GHND | GMEM_DISCARDABLE, kBytes);
        ASSERT_NE(handle, nullptr);
    }

    // Each thread counts its own faults; GoogleTest's checks stay on this one.
    struct Faults {
        int ownLock = 0;         // an own block's lock failed or moved
        int ownUnlock = 0;       // an own block's unlock gave the wrong answer
        int sharedLost = 0;      // fewer shared locks counted than the thread held
        int sharedLock = 0;      // a lock of the shared block failed
        int contestedDirty = 0;  // a byte of a block being discarded was not 0
        int discard = 0;         // a block no one held could not be discarded
        int churn = 0;           // allocating, locking or freeing failed
        int stale = 0;           // a freed handle still locked
        long long held = 0;      // the thread's lock balance after its work
    };
    std::vector<Faults> faults(kLockers + 2);
    StartLine start(kLockers + 2);
    std::atomic<std::size_t> lockersDone{0};
    // The block the discarder is after, and how often lockers got it. Relaxed
    // throughout, so that nothing but the locks orders the lockers' writes
    // before a discard.
    std::atomic<std::size_t> contestedNow{0};
    std::atomic<std::size_t> contestedLocks{0};
    constexpr std::size_t kLocksBeforeDiscard = 8;

    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kLockers; ++t) {
        threads.emplace_back([&, t] {
            Faults& f = faults[t];
#if defined(ROVESK_HAS_LOCKS_HELD)
            const long long heldBefore = GlobalLocksHeld();
#endif
            void* const ownPointer = GlobalLock(own[t]);
            GlobalUnlock(own[t]);
            start.ArriveAndWait();
            for (std::size_t round = 0; round < kRounds; ++round) {
                auto* bytes = static_cast<unsigned char*>(GlobalLock(own[t]));
                f.ownLock += bytes == nullptr || bytes != ownPointer ? 1 : 0;
                if (bytes != nullptr) {
                    bytes[round % kBytes] = static_cast<unsigned char>(t);
                }
                f.ownUnlock += GlobalUnlock(own[t]) != 0 ? 1 : 0;  // its only lock
                f.ownLock += GlobalLock(ownFixed[t]) != ownFixed[t] ? 1 : 0;
                f.ownUnlock += GlobalUnlock(ownFixed[t]) == 0 ? 1 : 0;  // always non-zero

                if (round % kBurstEvery == 0) {
                    for (unsigned k = 0; k < kBurst; ++k) {
                        f.sharedLock += GlobalLock(shared) == nullptr ? 1 : 0;
                    }
                    f.sharedLost += (GlobalFlags(shared) & GMEM_LOCKCOUNT) < kBurst ? 1 : 0;
                    for (unsigned k = 0; k < kBurst; ++k) {
                        GlobalUnlock(shared);
                    }
                }

                const HGLOBAL target = contested[contestedNow.load(std::memory_order_relaxed)];
                // Several lockers hold it at once, so they only read it, byte
                // by byte (which ThreadSanitizer sees, where a memcmp may not).
                if (const auto* memory = static_cast<const unsigned char*>(GlobalLock(target))) {
                    for (std::size_t i = 0; i < kBytes; ++i) {
                        f.contestedDirty += memory[i] != 0 ? 1 : 0;
                    }
                    GlobalUnlock(target);
                    contestedLocks.fetch_add(1, std::memory_order_relaxed);
                }
            }
#if defined(ROVESK_HAS_LOCKS_HELD)
            f.held = GlobalLocksHeld() - heldBefore;
#endif
            ++lockersDone;
        });
    }
    threads.emplace_back([&] {  // the discarder
        Faults& f = faults[kLockers];
        start.ArriveAndWait();
        for (std::size_t i = 0; i < kContested; ++i) {
            const HGLOBAL handle = contested[i];
            const std::size_t locksBefore = contestedLocks.load(std::memory_order_relaxed);
            contestedNow.store(i, std::memory_order_relaxed);
            while (contestedLocks.load(std::memory_order_relaxed) - locksBefore <
                       kLocksBeforeDiscard &&
                   lockersDone.load() < kLockers) {
                std::this_thread::yield();
            }
            // Once the lockers are done the block must be free to discard:
            // a count they left behind would keep it locked for good.
            bool lockersWereDone = false;
            while (GlobalDiscard(handle) == nullptr) {
                if (lockersWereDone) {
                    ++f.discard;
                    break;
                }
                lockersWereDone = lockersDone.load() == kLockers;
                std::this_thread::yield();
            }
        }
    });
    threads.emplace_back([&] {  // the churner: new slots while the others lock
        Faults& f = faults[kLockers + 1];
        std::vector<HGLOBAL> handles;
        std::vector<HGLOBAL> fixed;
        handles.reserve(kChurn);
        start.ArriveAndWait();
        for (int round = 0; round < 3; ++round) {
            handles.clear();
            fixed.clear();
            for (std::size_t i = 0; i < kChurn; ++i) {
                for (const UINT flags : {UINT{GHND}, UINT{GPTR}}) {
                    if (flags == GPTR && i % 4 != 0) {
                        continue;
                    }
                    const HGLOBAL handle = GlobalAlloc(flags, 16);
                    f.churn += handle == nullptr || GlobalLock(handle) == nullptr ? 1 : 0;
                    GlobalUnlock(handle);
                    (flags == GHND ? handles : fixed).push_back(handle);
                }
            }
            for (const HGLOBAL handle : handles) {
                f.churn += GlobalFree(handle) != nullptr ? 1 : 0;
            }
            for (const HGLOBAL handle : fixed) {
                f.churn += GlobalFree(handle) != nullptr ? 1 : 0;
            }
#if !defined(_WIN32)  // on Windows a freed handle's value may come back
            f.stale +=
                static_cast<int>(std::count_if(handles.begin(), handles.end(),
                                               [](HGLOBAL h) { return GlobalLock(h) != nullptr; }));
#endif
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (std::size_t t = 0; t < faults.size(); ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        const Faults& f = faults[t];
        EXPECT_EQ(f.ownLock, 0);
        EXPECT_EQ(f.ownUnlock, 0);
        EXPECT_EQ(f.sharedLock, 0);
        EXPECT_EQ(f.sharedLost, 0);
        EXPECT_EQ(f.contestedDirty, 0);
        EXPECT_EQ(f.discard, 0);
        EXPECT_EQ(f.churn, 0);
        EXPECT_EQ(f.stale, 0);
        EXPECT_EQ(f.held, 0);
    }
    EXPECT_EQ(GlobalFlags(shared), 0u);
    for (std::size_t t = 0; t < kLockers; ++t) {
        EXPECT_EQ(GlobalFlags(own[t]), 0u);
        GlobalFree(own[t]);
        GlobalFree(ownFixed[t]);
    }
    for (const HGLOBAL handle : contested) {
        EXPECT_EQ(GlobalFlags(handle), UINT{GMEM_DISCARDABLE | GMEM_DISCARDED});
        GlobalFree(handle);
    }
    GlobalFree(shared);
}

#if !defined(_WIN32)
// On Windows a freed handle's value may come back for another block, so
// nothing may be asked of it there. The stand-in promises more: a freed
// handle, or any value it never gave out, stays invalid for good.
TEST(GlobalMemoryStandIn, FreedAndForeignHandlesAreInvalidForGood) {
    const HGLOBAL freed = GlobalAlloc(GHND, 16);
    ASSERT_NE(freed, nullptr);
    ASSERT_EQ(GlobalFree(freed), nullptr);
    const HGLOBAL reused = GlobalAlloc(GHND, 16);  // may take the freed slot
    ASSERT_NE(reused, nullptr);
    EXPECT_NE(reused, freed);
    void* const memory = GlobalLock(reused);
    ASSERT_NE(memory, nullptr);

    const auto live = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(reused));
    constexpr std::uint64_t kMovable = std::uint64_t{1} << 63;
    int local = 0;
    const struct {
        const char* name;
        std::uint64_t bits;
    } kForeign[] = {
        {"freed", static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(freed))},
        {"live slot, next generation", live + (std::uint64_t{1} << 32)},
        {"live slot, generation 0", live & (kMovable | 0xFFFFFFFFu)},
        {"slot number 0", live & ~std::uint64_t{0xFFFFFFFFu}},
        {"highest slot number", live | 0xFFFFFFFFu},
        {"slot never handed out", (live & ~std::uint64_t{0xFFFFFFFFu}) | 0x00300000u},
        {"every bit", ~std::uint64_t{0}},
        {"a local variable", static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&local))},
        {"a movable block's memory",
         static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(memory))},
        {"odd address", 0x1001},
        {"low aligned address", 0x10},
        {"beyond 48-bit addresses", 0x7FFFFFFFFFFFFFF0u},
    };
    for (const auto& foreign : kForeign) {
        SCOPED_TRACE(foreign.name);
        ExpectInvalid(reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(foreign.bits)));
    }
    EXPECT_EQ(GlobalFlags(reused), 1u);
    EXPECT_EQ(GlobalUnlock(reused), 0);
    GlobalFree(reused);
}
#endif

#if defined(ROVESK_HAS_LOCKS_HELD)
// Each thread keeps its own balance, from 0: a lock ended on another thread
// shows on both, up on one and down on the other; fixed blocks count although
// they keep no lock count of their own, and an unlock that the count refuses
// still counts.
TEST(GlobalMemoryStandIn, LocksHeldIsTheCallingThreadsOwn) {
    const HGLOBAL movable = GlobalAlloc(GHND, 16);
    const HGLOBAL fixed = GlobalAlloc(GPTR, 16);
    ASSERT_NE(movable, nullptr);
    ASSERT_NE(fixed, nullptr);
    const long long before = GlobalLocksHeld();
    ASSERT_NE(GlobalLock(movable), nullptr);
    ASSERT_NE(GlobalLock(fixed), nullptr);

    long long atStart = -1;
    long long atEnd = 0;
    std::thread([&] {
        atStart = GlobalLocksHeld();
        GlobalUnlock(movable);
        GlobalUnlock(movable);  // not locked: refused by the count, taken all the same
        GlobalUnlock(fixed);
        GlobalUnlock(fixed);  // one too many, which a fixed block cannot refuse
        atEnd = GlobalLocksHeld();
    }).join();
    EXPECT_EQ(atStart, 0);
    EXPECT_EQ(atEnd, -4);
    EXPECT_EQ(GlobalLocksHeld(), before + 2);
    EXPECT_EQ(GlobalFlags(movable), 0u);

    GlobalFree(movable);
    GlobalFree(fixed);
    EXPECT_EQ(GlobalLocksHeld(), before + 2);
}
#endif

#if defined(ROVESK_HAS_LOCK_FAULTS)
TEST(GlobalMemoryStandIn, NthLockFailsOnceWhicheverHandleItIs) {
    const HGLOBAL first = GlobalAlloc(GHND, 16);
    const HGLOBAL second = GlobalAlloc(GHND, 16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    GlobalFailNthLock(2);
    EXPECT_NE(GlobalLock(first), nullptr);
    EXPECT_FALSE(GlobalLockFaultFired());
    const long long held = GlobalLocksHeld();
    EXPECT_EQ(GlobalLock(second), nullptr);  // the second lock from now on
    EXPECT_TRUE(GlobalLockFaultFired());
    EXPECT_EQ(GlobalFlags(second), 0u);  // a failed lock counts nothing
    EXPECT_EQ(GlobalLocksHeld(), held);
    EXPECT_NE(GlobalLock(second), nullptr);
    EXPECT_TRUE(GlobalLockFaultFired());  // until re-armed

    GlobalFailNthLock(0);
    EXPECT_FALSE(GlobalLockFaultFired());
    EXPECT_NE(GlobalLock(first), nullptr);
    EXPECT_EQ(GlobalFlags(first), 2u);

    GlobalFree(first);
    GlobalFree(second);
}
#endif

#if defined(ROVESK_HAS_LOCK_CLAMPS)
// A clamp is a call that met a movable block's count at an end; the record
// names the handle for the clamps since a mark, as far back as it reaches.
TEST(GlobalMemoryStandIn, ClampsNameTheHandlesWhoseCountMetAnEnd) {
    const HGLOBAL block = GlobalAlloc(GHND, 16);
    const HGLOBAL other = GlobalAlloc(GHND, 16);
    const HGLOBAL fixed = GlobalAlloc(GPTR, 16);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(fixed, nullptr);

    unsigned long long mark = GlobalLockClamps();
    ASSERT_NE(GlobalLock(block), nullptr);  // no end met: 0 -> 1 -> 0
    GlobalUnlock(block);
    GlobalUnlock(fixed);  // a fixed block keeps no count to meet
    ASSERT_NE(GlobalLock(fixed), nullptr);
    EXPECT_EQ(GlobalLockClamps(), mark);
    EXPECT_EQ(GlobalLockClampedSince(mark, block), 0);

    EXPECT_EQ(GlobalUnlock(block), 0);  // refused at 0
    EXPECT_EQ(GlobalLockClamps(), mark + 1);
    EXPECT_EQ(GlobalLockClampedSince(mark, block), 1);
    EXPECT_EQ(GlobalLockClampedSince(mark, other), 0);
    EXPECT_EQ(GlobalLockClampedSince(mark + 1, block), 0);  // none since

    // Up to the stop: only the lock that reaches 255 and those after it.
    mark = GlobalLockClamps();
    for (int i = 0; i < 254; ++i) {
        ASSERT_NE(GlobalLock(other), nullptr);
    }
    EXPECT_EQ(GlobalLockClamps(), mark);
    ASSERT_NE(GlobalLock(other), nullptr);  // 254 -> 255
    ASSERT_NE(GlobalLock(other), nullptr);  // at the stop
    EXPECT_EQ(GlobalLockClamps(), mark + 2);
    EXPECT_EQ(GlobalLockClampedSince(mark, other), 1);
    EXPECT_EQ(GlobalLockClampedSince(mark, block), 0);
    for (int i = 0; i < 255; ++i) {
        GlobalUnlock(other);
    }
    EXPECT_EQ(GlobalFlags(other), 0u);

    // The record keeps the last 8: further back it cannot tell.
    mark = GlobalLockClamps();
    GlobalUnlock(block);
    for (int i = 0; i < 8; ++i) {
        GlobalUnlock(other);
    }
    EXPECT_EQ(GlobalLockClampedSince(mark, other), 1);
    EXPECT_EQ(GlobalLockClampedSince(mark, block), -1);
    EXPECT_EQ(GlobalLockClampedSince(mark + 1, block), 0);

    GlobalFree(block);
    GlobalFree(other);
    GlobalFree(fixed);
}
#endif

#if defined(ROVESK_HAS_BLOCK_EPOCH)
// The epoch moves with each call that frees a block or changes its size,
// and with no other.
TEST(GlobalMemoryStandIn, BlockEpochMovesWhenABlockIsFreedOrDiscarded) {
    const HGLOBAL movable = GlobalAlloc(GHND, 16);
    const HGLOBAL fixed = GlobalAlloc(GPTR, 16);
    ASSERT_NE(movable, nullptr);
    ASSERT_NE(fixed, nullptr);
    int local = 0;
    const HGLOBAL foreign = &local;
    const auto moves = [](auto&& call) {
        const unsigned long long before = GlobalBlockEpoch();
        call();
        return GlobalBlockEpoch() - before;
    };
    EXPECT_EQ(moves([] { GlobalFree(GlobalAlloc(GHND, 8)); }), 1u);  // allocating: none
    EXPECT_EQ(moves([] { GlobalFree(GlobalAlloc(GPTR, 8)); }), 1u);
    EXPECT_EQ(moves([&] {
                  GlobalLock(movable);
                  GlobalLock(fixed);
                  GlobalSize(movable);
                  GlobalFlags(fixed);
                  GlobalDiscard(movable);  // refused: locked
                  GlobalUnlock(movable);
                  GlobalUnlock(fixed);
                  GlobalFree(foreign);  // not a block
                  GlobalDiscard(foreign);
              }),
              0u);
    EXPECT_EQ(moves([&] { GlobalDiscard(movable); }), 1u);
    EXPECT_EQ(moves([&] { GlobalDiscard(movable); }), 0u);  // already discarded
    EXPECT_EQ(moves([&] { GlobalDiscard(fixed); }), 1u);    // shrinks to 0 bytes
    EXPECT_EQ(moves([&] { GlobalFree(movable); }), 1u);
    EXPECT_EQ(moves([&] { GlobalFree(fixed); }), 1u);
    EXPECT_EQ(moves([&] { GlobalFree(movable); }), 0u);  // freed already
}
#endif

}  // namespace
