// Fault injection for tests, offered by the stand-in global memory only (the
// system's own functions have no such switch; tests there use GlobalDiscard).
#pragma once

#include "platform/global_memory.h"

#if !defined(_WIN32)
#define ROVESK_HAS_LOCK_FAULTS 1

extern "C" {

// Makes the nth GlobalLock from now on yield null (1 = the very next one),
// once; 0 disarms the switch.
ROVESK_GLOBAL_MEMORY_API void GlobalFailNthLock(unsigned n);

// True once the armed failure has happened (until the switch is re-armed).
ROVESK_GLOBAL_MEMORY_API bool GlobalLockFaultFired();

}  // extern "C"
#endif
