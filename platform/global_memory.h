// Windows global memory: movable blocks behind opaque handles.
//
// On Windows these are the system's own functions. Everywhere else the
// stand-in library (global_memory_standin.cpp) provides the same names with
// the same meanings, so that Rovesk, the host and the tests compile unchanged
// for both. One shared library holds the stand-in, so a process has exactly
// one set of handles.
//
// Every function may be called from any thread at any time. The stand-in's
// GlobalLock, GlobalUnlock and GlobalFlags take no mutex: threads that lock
// different blocks do not wait for each other.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else

#include <cstddef>

#if defined(ROVESK_GLOBAL_MEMORY_BUILD)
#define ROVESK_GLOBAL_MEMORY_API __attribute__((visibility("default")))
#else
#define ROVESK_GLOBAL_MEMORY_API
#endif

using HGLOBAL = void*;
using LPVOID = void*;
using UINT = unsigned int;
using BOOL = int;
using SIZE_T = std::size_t;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
inline constexpr UINT GMEM_DISCARDABLE = 0x0100;
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
inline constexpr UINT GMEM_DISCARDED = 0x4000;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

extern "C" {

// A new zero-filled block of `bytes` bytes, or null when memory is short.
// With GMEM_MOVEABLE: a movable block behind an opaque handle, of which a
// process holds at most 65536 at once (the next GlobalAlloc yields null, as
// on Windows); a block of 0 bytes is created discarded. Without it: a fixed
// block whose handle is its address.
ROVESK_GLOBAL_MEMORY_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);

// Frees the block, locked or not. Returns null on success and the handle
// itself when it is not a live handle. The handle stays invalid for good
// (on Windows a freed handle's value may come back for a new block).
ROVESK_GLOBAL_MEMORY_API HGLOBAL GlobalFree(HGLOBAL handle);

// Discards an unlocked movable block's memory and keeps the handle (GlobalLock
// then yields null); a fixed block shrinks to 0 bytes and stays. Returns the
// handle, or null for a locked or invalid handle.
ROVESK_GLOBAL_MEMORY_API HGLOBAL GlobalDiscard(HGLOBAL handle);

// Pointer to the block, raising a movable block's lock count (it stops at
// GMEM_LOCKCOUNT); null for a null, freed, discarded or unknown handle.
// A fixed block's address is its handle, and it keeps no lock count.
ROVESK_GLOBAL_MEMORY_API LPVOID GlobalLock(HGLOBAL handle);

// Ends one lock. Non-zero while the block stays locked; 0 when the last lock
// ended, the block was not locked or the handle is not live. Always non-zero
// for a fixed block.
ROVESK_GLOBAL_MEMORY_API BOOL GlobalUnlock(HGLOBAL handle);

// A movable block's lock count (GMEM_LOCKCOUNT bits), GMEM_DISCARDABLE and
// GMEM_DISCARDED; 0 for a fixed block; GMEM_INVALID_HANDLE for a handle that
// is not live.
ROVESK_GLOBAL_MEMORY_API UINT GlobalFlags(HGLOBAL handle);

// The block's size in bytes; 0 for a discarded or invalid handle.
ROVESK_GLOBAL_MEMORY_API SIZE_T GlobalSize(HGLOBAL handle);

}  // extern "C"

#endif
