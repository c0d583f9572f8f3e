// The five entry points that Rovesk exports by name with C linkage, and the
// pointer types under which a host resolves them. Nothing else is exported.
//
// The host makes one call into the library at a time. No entry point throws.
#pragma once

#include "interface/records.h"

#if defined(_WIN32)
#define ROVESK_API  // exported through the module-definition file
#else
#define ROVESK_API __attribute__((visibility("default")))
#endif

extern "C" {

// UDM_INTERFACE_VERSION (2).
ROVESK_API int GetVersionNumber() noexcept;

// UDM_MODEL_OPTIONS (9).
ROVESK_API int UDCmodelOpt() noexcept;

// Stores both callbacks until the next UDMInit (either may be null: the
// library then skips the calls it would make through it) and writes the first
// six bytes of *initInfo: 2 nodes, 296 bytes of InstanceData, third word 0.
// A null initInfo is left alone. Returns 0.
ROVESK_API int UDMInit(MessageFunc messageFunc, QueryFunc queryFunc,
                       ModelInitInfo* initInfo) noexcept;

// Index 0 and 1 describe the nodes "GND" and "Nul", index 2 the output "F".
// Returns the one static NodeInfo record, valid until the next call into the
// library, or null (record unchanged) for any other index.
ROVESK_API NodeInfo* ListNodeInfo2(std::int32_t index) noexcept;

// Drives one instance: callKind is a UDM_CALL_ kind; outputName is read by
// kind 5, *outputIndex by kind 6, and *result written by kinds 5 and 6.
// instance leads to the instance's InstanceData, solver to its SolverData.
// Returns UDM_OK or a UDM_ERR_ code; every lock taken is undone on return.
ROVESK_API int UDMMain64(int callKind, const char* outputName, const double* outputIndex,
                         double* result, MemHandle instance, MemHandle solver) noexcept;

}  // extern "C"

using GetVersionNumberFunc = int (*)();
using UDCmodelOptFunc = int (*)();
using UDMInitFunc = int (*)(MessageFunc, QueryFunc, ModelInitInfo*);
using ListNodeInfo2Func = NodeInfo* (*)(std::int32_t);
using UDMMain64Func = int (*)(int, const char*, const double*, double*, MemHandle, MemHandle);
