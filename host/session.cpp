#include "host/session.h"

#include <utility>

#include "host/lock_counts.h"
#include "platform/global_memory.h"
#include "platform/global_memory_faults.h"

namespace rovesk::host {
namespace {

int Register(ComponentLibrary& library, Registration registration, ModelInitInfo& info) {
    switch (registration) {
        case Registration::kCallbacks:
            return library.udmInit(&Host::OnMessage, &Host::OnQuery, &info);
        case Registration::kNullCallbacks:
            return library.udmInit(nullptr, nullptr, &info);
        case Registration::kNone:
            break;
    }
    return 0;
}

}  // namespace

Session::Session(const std::string& libraryPath, Registration registration)
    : library_(libraryPath),
      ownHost_(std::make_unique<Host>()),
      host_(ownHost_.get()),
      registration_(registration) {
    initResult_ = Register(library_, registration, initInfo_);
}

Session::Session(const std::string& libraryPath, Host& host, Registration registration)
    : library_(libraryPath), host_(&host), registration_(registration) {
    initResult_ = Register(library_, registration, initInfo_);
}

std::unique_ptr<Instance> Session::NewInstance(const std::string& name, const BlockLayout& layout) {
    return NewInstance(name, initInfo_.instanceDataSize, layout);
}

std::unique_ptr<Instance> Session::NewInstance(const std::string& name,
                                               std::size_t instanceDataSize,
                                               const BlockLayout& layout) {
    auto instance = std::make_unique<Instance>(instanceDataSize, layout);
    instance->SetName(name);
    instance->SetTexts(texts_);
    host_->RegisterName(instance->instanceHandle(), name);
    return instance;
}

bool LocksCounted(bool movableBlocks) {
#if defined(ROVESK_HAS_LOCKS_HELD)
    (void)movableBlocks;
    return true;
#else
    return movableBlocks;
#endif
}

namespace {

// Whether two sets of lock counts are equal, compared in place (std::array's
// == makes a call to memcmp of it).
bool SameCounts(const std::array<unsigned, 4>& a, const std::array<unsigned, 4>& b) noexcept {
    unsigned differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ |= a[i] ^ b[i];
    }
    return differ == 0;
}

#if defined(ROVESK_HAS_LOCK_CLAMPS)
// The lock counts that a host holding one lock of each movable block through
// the call would have read, from the counts read around the call without
// one, and the stand-in's record of the counts that met an end meanwhile.
// Such a host reads one more before the call (none more where its lock would
// fail, or stop at 255), and one more after, unless the count met an end
// during the call: an unlock refused at 0 that the held lock would have
// absorbed, or a count brought to its stop, where the held lock would have
// stopped it one lock earlier. From that point on both counts run alike, so
// that block is then left one lock above what such a host leaves once it
// ends its lock; that unlock is made here.
void AsIfHeld(const std::array<MemHandle, 4>& handles, const std::array<UINT, 4>& flagsBefore,
              unsigned long long clampMark, CallOutcome& outcome) {
    const bool clamped = GlobalLockClamps() != clampMark;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const unsigned before = flagsBefore[i] & GMEM_LOCKCOUNT;
        const unsigned after = outcome.locksAfter[i];
        const bool lockable =
            handles[i] != nullptr && (flagsBefore[i] & (GMEM_INVALID_HANDLE | GMEM_DISCARDED)) == 0;
        const bool heldAbove = lockable && before < GMEM_LOCKCOUNT &&
                               !(clamped && GlobalLockClampedSince(clampMark, handles[i]) == 1);
        outcome.locksBefore[i] = before + (lockable && before < GMEM_LOCKCOUNT ? 1 : 0);
        outcome.locksAfter[i] = after + (heldAbove ? 1 : 0);
        if (lockable && !heldAbove && after > 0) {
            GlobalUnlock(handles[i]);
        }
    }
}
#endif

}  // namespace

CallOutcome Session::Call(Instance& instance, int callKind, const char* outputName,
                          const double* outputIndex, double* result) {
    const bool counted = instance.layout().movable;
    const std::array<MemHandle, 4> handles{instance.instanceHandle(), instance.solverHandle(),
                                           instance.vectorHandle(), instance.matrixHandle()};
    CallOutcome outcome{};
#if defined(ROVESK_HAS_LOCK_CLAMPS)
    // The stand-in tells whose counts met an end, so the host works out what
    // it would have seen holding a lock of each block, without taking them;
    // with an injected fault it holds them.
    const bool hold = counted && instance.fault() != Fault::kNone;
    std::array<UINT, 4> flagsBefore{};
    unsigned long long clampMark = 0;
    if (counted && !hold) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            flagsBefore[i] = GlobalFlags(handles[i]);
        }
        clampMark = GlobalLockClamps();
    }
#else
    const bool hold = counted;
#endif
    // The host holds one lock of each block through the call, so that an
    // unlock too many shows in the count instead of stopping at zero.
    std::array<MemHandle, 4> held{};
    if (hold) {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (handles[i] != nullptr && GlobalLock(handles[i]) != nullptr) {
                held[i] = handles[i];
            }
        }
        outcome.locksBefore = LockCountsOf(handles);
    }
    host_->source = &instance.name();
    host_->callTexts = &instance.texts();
#if defined(ROVESK_HAS_LOCK_FAULTS)
    const unsigned failNthLock = std::exchange(failNthLock_, 0);
    if (failNthLock > 0) {
        GlobalFailNthLock(failNthLock);
    }
#endif
#if defined(ROVESK_HAS_LOCKS_HELD)
    // The stand-in's balance of the thread's lock calls also counts the locks
    // of fixed blocks, which keep no count, and of any other block.
    const long long balanceBefore = GlobalLocksHeld();
#endif
    outcome.code = library_.udmMain64(callKind, outputName, outputIndex, result,
                                      instance.callInstance(), instance.callSolver());
#if defined(ROVESK_HAS_LOCKS_HELD)
    outcome.lockBalance = GlobalLocksHeld() - balanceBefore;
#endif
#if defined(ROVESK_HAS_LOCK_FAULTS)
    if (failNthLock > 0) {
        outcome.lockFaultFired = GlobalLockFaultFired();
        GlobalFailNthLock(0);
    }
#endif
    host_->source = nullptr;
    host_->callTexts = nullptr;
    if (counted) {
        outcome.locksAfter = LockCountsOf(handles);
    }
    if (hold) {
        for (const MemHandle handle : held) {
            if (handle != nullptr) {
                GlobalUnlock(handle);
            }
        }
    }
#if defined(ROVESK_HAS_LOCK_CLAMPS)
    if (counted && !hold) {
        AsIfHeld(handles, flagsBefore, clampMark, outcome);
    }
#endif
    outcome.locksBalanced =
        SameCounts(outcome.locksBefore, outcome.locksAfter) && outcome.lockBalance == 0;
    outcome.breaches = instance.VerifyGuards();
    if (!outcome.breaches.empty()) {
        instance.RestoreGuards();
    }
    return outcome;
}

}  // namespace rovesk::host
