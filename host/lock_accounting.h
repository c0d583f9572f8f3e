// How the host tells whether a UDMMain64 call left a lock taken or ended one
// too many. The system's functions and the stand-in show a call's locks
// differently, so each has an accounting of its own, and the one switch at
// the end of this file chooses the platform's as LockAccounting. Session::Call
// runs it in four steps around the call:
//
//   LockAccounting locks(handles, counted, faulted, outcome);  // before anything else
//   locks.BeforeCall(failNthLock);                            // just before UDMMain64
//   locks.AfterCall(outcome);                                 // just after it
//   locks.Finish(outcome);                                    // last, before the guards
//
// `handles` are the instance's four handles; the accounting refers to them,
// so they must outlive it (a copy of them inside makes the checked call
// measurably slower). `counted`: the blocks are movable and keep lock counts;
// `faulted`: the instance meets an injected fault. Each step fills what its
// platform knows of the outcome: the lock counts before and after, the
// balance of lock calls, whether the armed lock failure happened.
// kCountsFixedBlocks tells whether the accounting sees the locks of fixed
// blocks too. Everything is inline: this is the hot path of every checked
// call.
#pragma once

#include <array>
#include <cstddef>

#include "host/lock_counts.h"
#include "host/session.h"
#include "interface/records.h"
#include "platform/global_memory.h"
#include "platform/global_memory_faults.h"

namespace rovesk::host {

// One lock of each block that the host holds through a call, so that an
// unlock too many shows in the count instead of stopping at zero. A null or
// discarded block is not held.
class HeldLocks {
  public:
    void Take(const std::array<MemHandle, 4>& handles) noexcept {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (handles[i] != nullptr && GlobalLock(handles[i]) != nullptr) {
                held_[i] = handles[i];
            }
        }
    }
    void End() noexcept {
        for (const MemHandle handle : held_) {
            if (handle != nullptr) {
                GlobalUnlock(handle);
            }
        }
    }

  private:
    std::array<MemHandle, 4> held_{};
};

// The system's functions: a call's locks show in the lock counts of movable
// blocks alone (fixed blocks keep none), so the host holds one lock of each
// movable block through the call and compares the counts. There is no fault
// switch and no balance of lock calls.
class SystemLockAccounting {
  public:
    static constexpr bool kCountsFixedBlocks = false;

    SystemLockAccounting(const std::array<MemHandle, 4>& handles, bool counted, bool /*faulted*/,
                         CallOutcome& outcome) noexcept
        : handles_(handles), counted_(counted) {
        if (counted_) {
            held_.Take(handles_);
            outcome.locksBefore = LockCountsOf(handles_);
        }
    }
    void BeforeCall(unsigned /*failNthLock*/) noexcept {}
    void AfterCall(CallOutcome& /*outcome*/) noexcept {}
    void Finish(CallOutcome& outcome) noexcept {
        if (counted_) {
            outcome.locksAfter = LockCountsOf(handles_);
            held_.End();
        }
    }

  private:
    const std::array<MemHandle, 4>& handles_;
    bool counted_;
    HeldLocks held_;
};

#if defined(ROVESK_HAS_LOCK_FAULTS) && defined(ROVESK_HAS_LOCKS_HELD) && \
    defined(ROVESK_HAS_LOCK_CLAMPS)

// The stand-in: it keeps the balance of each thread's lock calls on every
// block, fixed ones included, so the balance around the call tells whether
// the call left a lock taken or ended one too many; it has a switch that
// makes the nth lock fail; and it tells whose lock counts met an end
// (GlobalLockClamps). So on movable blocks the host works out the counts it
// would have seen holding a lock of each block, without taking them
// (AsIfHeld); only with an injected fault does it hold them.
class StandInLockAccounting {
  public:
    static constexpr bool kCountsFixedBlocks = true;

    StandInLockAccounting(const std::array<MemHandle, 4>& handles, bool counted, bool faulted,
                          CallOutcome& outcome) noexcept
        : handles_(handles), counted_(counted), hold_(counted && faulted) {
        if (counted_ && !hold_) {
            for (std::size_t i = 0; i < handles_.size(); ++i) {
                flagsBefore_[i] = GlobalFlags(handles_[i]);
            }
            clampMark_ = GlobalLockClamps();
        }
        if (hold_) {
            held_.Take(handles_);
            outcome.locksBefore = LockCountsOf(handles_);
        }
    }

    // Arms the switch for the call's nth lock (0: none).
    void BeforeCall(unsigned failNthLock) noexcept {
        failNthLock_ = failNthLock;
        if (failNthLock_ > 0) {
            GlobalFailNthLock(failNthLock_);
        }
        balanceBefore_ = GlobalLocksHeld();
    }

    // Disarms it, so that the host's own locks never meet it.
    void AfterCall(CallOutcome& outcome) noexcept {
        outcome.lockBalance = GlobalLocksHeld() - balanceBefore_;
        if (failNthLock_ > 0) {
            outcome.lockFaultFired = GlobalLockFaultFired();
            GlobalFailNthLock(0);
        }
    }

    void Finish(CallOutcome& outcome) noexcept {
        if (counted_) {
            outcome.locksAfter = LockCountsOf(handles_);
        }
        if (hold_) {
            held_.End();
        }
        if (counted_ && !hold_) {
            AsIfHeld(outcome);
        }
    }

  private:
    // The lock counts that a host holding one lock of each movable block
    // through the call would have read, from the counts read around the call
    // without one, and the stand-in's record of the counts that met an end
    // meanwhile. Such a host reads one more before the call (none more where
    // its lock would fail, or stop at 255), and one more after, unless the
    // count met an end during the call: an unlock refused at 0 that the held
    // lock would have absorbed, or a count brought to its stop, where the
    // held lock would have stopped it one lock earlier. From that point on
    // both counts run alike, so that block is then left one lock above what
    // such a host leaves once it ends its lock; that unlock is made here.
    void AsIfHeld(CallOutcome& outcome) noexcept {
        const bool clamped = GlobalLockClamps() != clampMark_;
        for (std::size_t i = 0; i < handles_.size(); ++i) {
            const unsigned before = flagsBefore_[i] & GMEM_LOCKCOUNT;
            const unsigned after = outcome.locksAfter[i];
            const bool lockable = handles_[i] != nullptr &&
                                  (flagsBefore_[i] & (GMEM_INVALID_HANDLE | GMEM_DISCARDED)) == 0;
            const bool heldAbove =
                lockable && before < GMEM_LOCKCOUNT &&
                !(clamped && GlobalLockClampedSince(clampMark_, handles_[i]) == 1);
            outcome.locksBefore[i] = before + (lockable && before < GMEM_LOCKCOUNT ? 1 : 0);
            outcome.locksAfter[i] = after + (heldAbove ? 1 : 0);
            if (lockable && !heldAbove && after > 0) {
                GlobalUnlock(handles_[i]);
            }
        }
    }

    const std::array<MemHandle, 4>& handles_;
    bool counted_;
    bool hold_;
    HeldLocks held_;
    std::array<UINT, 4> flagsBefore_{};
    unsigned long long clampMark_ = 0;
    unsigned failNthLock_ = 0;
    long long balanceBefore_ = 0;
};

using LockAccounting = StandInLockAccounting;
#else
using LockAccounting = SystemLockAccounting;
#endif

}  // namespace rovesk::host
