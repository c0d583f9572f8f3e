// The global memory functions as Rovesk and the reference host use them. The
// same cases run against the stand-in and, in the Windows build, against the
// system's own functions, so the stand-in is held to what Windows does.
#include <gtest/gtest.h>

#include <cstddef>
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
            }
            if (!freed) {
                EXPECT_EQ(GlobalFlags(handle), step.flagsAfter);
                EXPECT_EQ(GlobalSize(handle), step.sizeAfter);
            }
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

    int local = 0;
    ExpectInvalid(freed);
    ExpectInvalid(&local);
    EXPECT_EQ(GlobalFlags(reused), 0u);
    GlobalFree(reused);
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
    EXPECT_EQ(GlobalLock(second), nullptr);  // the second lock from now on
    EXPECT_TRUE(GlobalLockFaultFired());
    EXPECT_EQ(GlobalFlags(second), 0u);  // a failed lock counts nothing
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

}  // namespace
