// What the stand-in global memory offers beyond the system's functions: a
// fault switch for tests (the system's own functions have none; tests there
// use GlobalDiscard) and a cheap reading of lock balance for hosts (on
// Windows a host asks GlobalFlags of each handle instead), of the calls whose
// lock count stopped, and of when blocks went away.
#pragma once

#include "platform/global_memory.h"

#if !defined(_WIN32)
#define ROVESK_HAS_LOCK_FAULTS 1
#define ROVESK_HAS_LOCKS_HELD 1
#define ROVESK_HAS_LOCK_CLAMPS 1
#define ROVESK_HAS_BLOCK_EPOCH 1

extern "C" {

// Makes the nth GlobalLock from now on yield null (1 = the very next one),
// once; 0 disarms the switch.
ROVESK_GLOBAL_MEMORY_API void GlobalFailNthLock(unsigned n);

// True once the armed failure has happened (until the switch is re-armed).
ROVESK_GLOBAL_MEMORY_API bool GlobalLockFaultFired();

// The calling thread's balance of lock calls: its GlobalLock calls that
// yielded memory, less its GlobalUnlock calls on a live block, whatever they
// answered. So a lock at the stop of 255 still adds one and an unlock of a
// block not locked (which the count refuses) still takes one, on movable and
// fixed blocks alike; a call on a handle that is not live counts nothing, and
// freeing or discarding a block changes nothing, so the locks of a block
// freed while locked stay counted.
//
// Each thread has its own balance, which no other thread changes: a lock that
// one thread takes and another ends is +1 on the first and -1 on the second,
// and the balance may go below zero. Reading it costs a thread-local load and
// no atomic operation, so a host reads it on its calling thread before and
// after each call into a component: a rise is a lock the call left behind,
// a fall an unlock too many.
ROVESK_GLOBAL_MEMORY_API long long GlobalLocksHeld();

// How many of the calling thread's calls so far met a movable block's lock
// count at an end: a GlobalUnlock that the count refused at 0, a GlobalLock
// that brought the count to its stop of 255 or found it there. A thread-local
// load, like GlobalLocksHeld; a host reads it before a call and compares.
ROVESK_GLOBAL_MEMORY_API unsigned long long GlobalLockClamps();

// Whether one of the calling thread's clamps counted from `mark` (an earlier
// GlobalLockClamps()) on was on `handle`: 1 yes, 0 no, -1 not known (the
// thread keeps the handles of its last 8 clamps only, and more came since).
ROVESK_GLOBAL_MEMORY_API int GlobalLockClampedSince(unsigned long long mark, HGLOBAL handle);

// Moves whenever a block is freed or discarded, the only ways in which a live
// block's memory or size changes (a discarded fixed block shrinks to 0 bytes).
// So while it reads the same, every block a host knows to be live still is,
// at the memory and size it had: a host may read it before and after a call
// into a component and, where it did not move, reach its blocks at the
// addresses and sizes it already knows.
ROVESK_GLOBAL_MEMORY_API unsigned long long GlobalBlockEpoch();

}  // extern "C"
#endif
