// The five entry points that every component of the family exports by name
// with C linkage, and the pointer types under which a host resolves them.
// A component exports nothing else.
//
// The host makes one call into a component at a time. No entry point throws.
// ROVESK_DEFINE_ENTRY_POINTS (interface/component.h) defines all five from a
// component's model.
#pragma once

#include <cstdint>

#include "interface/records.h"

#if defined(_WIN32)
#define ROVESK_EXPORT  // exported through the module-definition file
#else
#define ROVESK_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// UDM_INTERFACE_VERSION (2).
ROVESK_EXPORT int GetVersionNumber() noexcept;

// UDM_MODEL_OPTIONS (9).
ROVESK_EXPORT int UDCmodelOpt() noexcept;

// Stores both callbacks until the next UDMInit (either may be null: the
// component then skips the calls it would make through it) and writes the
// first six bytes of *initInfo: the node count, the size in bytes of the
// instance block the host allocates for every instance, and a third word of 0.
// A null initInfo is left alone. Returns 0.
ROVESK_EXPORT int UDMInit(MessageFunc messageFunc, QueryFunc queryFunc,
                          ModelInitInfo* initInfo) noexcept;

// Describes entry `index` of the component: its nodes first, then its
// outputs. Returns the component's one static NodeInfo record, valid until
// the next call into the component, or null (record unchanged) past the last
// entry and for negative indices.
ROVESK_EXPORT NodeInfo* ListNodeInfo2(std::int32_t index) noexcept;

// Drives one instance: callKind is a UDM_CALL_ kind; outputName is read by
// kind 5, *outputIndex by kind 6, and *result written by kinds 5 and 6.
// instance leads to the instance's own block, solver to its SolverData.
// Returns UDM_OK or a UDM_ERR_ code; every lock taken is undone on return.
ROVESK_EXPORT int UDMMain64(int callKind, const char* outputName, const double* outputIndex,
                            double* result, MemHandle instance, MemHandle solver) noexcept;

}  // extern "C"

using GetVersionNumberFunc = int (*)();
using UDCmodelOptFunc = int (*)();
using UDMInitFunc = int (*)(MessageFunc, QueryFunc, ModelInitInfo*);
using ListNodeInfo2Func = NodeInfo* (*)(std::int32_t);
using UDMMain64Func = int (*)(int, const char*, const double*, double*, MemHandle, MemHandle);
