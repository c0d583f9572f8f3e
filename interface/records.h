// Records, constants and callback types shared between every component of the
// family and the host.
//
// Everything here crosses the plug-in boundary, so every record is declared
// once, with fixed-width fields only, and its layout is pinned by the
// static_asserts below: a wrong offset is a build error, not a host crash.
// The host is a 64-bit process; handles and pointers are 8 bytes wide.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Interface identification (GetVersionNumber, UDCmodelOpt)

inline constexpr int UDM_INTERFACE_VERSION = 2;
inline constexpr int UDM_MODEL_OPTIONS = 9;  // bits 0 and 3

// ---------------------------------------------------------------------------
// Result codes of UDMMain64

inline constexpr int UDM_OK = 0;
inline constexpr int UDM_ERR_LOCK = 28003;          // locking a handle yielded null
inline constexpr int UDM_ERR_OUTPUT_INDEX = 28194;  // output number out of range (kind 6)
// A handle that the call needs is null. Also returned, with nothing written,
// when call kind 5 or 6 receives a null outputName, outputIndex or result.
inline constexpr int UDM_ERR_NO_HANDLE = 28195;

// ---------------------------------------------------------------------------
// Call kinds of UDMMain64; any other value locks and unlocks both handles,
// does nothing else and returns UDM_OK.

inline constexpr int UDM_CALL_DECLARE = 1;       // reset the instance, declare the counts
inline constexpr int UDM_CALL_STAMP = 2;         // write the Jacobian entries
inline constexpr int UDM_CALL_EVALUATE = 3;      // read the solution, write the right-hand side
inline constexpr int UDM_CALL_CHECK_BLOCKS = 4;  // lock and unlock the blocks only
inline constexpr int UDM_CALL_HAS_OUTPUT = 5;    // *result = 1.0 if outputName names an output
inline constexpr int UDM_CALL_GET_OUTPUT = 6;    // *result = output number *outputIndex

// ---------------------------------------------------------------------------
// NodeInfo kinds

inline constexpr std::int32_t UDM_KIND_NODE = 1;
inline constexpr std::int32_t UDM_KIND_OUTPUT = 3;

// ---------------------------------------------------------------------------
// Host services

// A movable block of host memory (a Windows global memory handle). The host
// creates and owns it; the library only locks and unlocks it, and undoes every
// successful lock before the UDMMain64 call that took it returns.
using MemHandle = void*;

// The request code of every text query, and the selector of the instance name.
inline constexpr int UDM_QUERY_TEXT = 4;
inline constexpr double UDM_SELECT_INSTANCE_NAME = 4.0;

// The argument block of a text query: two 8-byte slots. It lives only for the
// duration of the QueryFunc call.
struct QueryArgs {
    double selector;         // 0x00: which text is asked for, as a double
    std::uint64_t argument;  // 0x08: the selector's argument, 8 raw bytes
};

// Sends a zero-terminated message of at most 255 characters, valid only for
// the call, with a severity. Its result is ignored.
using MessageFunc = int (*)(int severity, const char* text);

// Asks the host for a text: request is always UDM_QUERY_TEXT; the host writes a
// zero-terminated text of at most bufferSize bytes into buffer. 0 is success,
// anything else failure; the buffer may be read after the call either way.
using QueryFunc = int (*)(int request, char* buffer, QueryArgs* args, std::int64_t bufferSize);

// ---------------------------------------------------------------------------
// Component description (UDMInit, ListNodeInfo2)

// Owned by the host; UDMInit writes its first six bytes and nothing else.
struct ModelInitInfo {
    std::uint16_t nodeCount;         // 0x00
    std::uint16_t instanceDataSize;  // 0x02: bytes of InstanceData per instance
    std::uint16_t thirdWord;         // 0x04
};

// The one static description record that ListNodeInfo2 fills and returns.
// Valid until the host's next call into the library.
struct NodeInfo {
    char name[52];          // 0x000: zero-terminated name of the node or output
    std::int32_t kind;      // 0x034: UDM_KIND_NODE or UDM_KIND_OUTPUT
    char description[308];  // 0x038: zero-terminated description
    char nature[16];        // 0x16C: zero-terminated physical nature (nodes only)
};

// ---------------------------------------------------------------------------
// Solver records (UDMMain64)
//
// Each component declares the size of its own per-instance block in
// ModelInitInfo and lays it out as it likes; the host only allocates it and
// passes its handle.

// The host's record for one instance. The library uses the fields below; what
// lies in the reserved word, the other vector offsets and beyond 0x2E is the
// host's, and so is the record's size.
struct SolverData {
    std::uint16_t reserved;               // 0x00
    std::uint16_t extraVariableCount;     // 0x02: variables beyond the nodes
    std::uint16_t jacobianEntryCount;     // 0x04: declared Jacobian entries
    std::uint16_t thirdCount;             // 0x06
    MemHandle vectorBlock;                // 0x08: the VectorBlock
    std::uint16_t firstVectorOffset;      // 0x10: byte offsets of the host's vectors ...
    std::uint16_t solutionOffset;         // 0x12: ... the solution vector
    std::uint16_t otherVectorOffsets[5];  // 0x14
    std::uint16_t rhsOffset;              // 0x1E: ... the right-hand-side vector
    MemHandle matrixBlock;                // 0x20: the MatrixBlock
    std::uint16_t columnIndexOffset;      // 0x28: byte offsets of the entry arrays
    std::uint16_t rowIndexOffset;         // 0x2A
    std::uint16_t valueOffset;            // 0x2C
};

// VectorBlock: vectors of doubles, one slot per local variable, each at its
// byte offset from the start of the block. MatrixBlock: three parallel arrays
// at their byte offsets, column indices (int32), row indices (int32) and values
// (double); a component's entry k is element firstEntryIndex + k of each.
// The host chooses the offsets, so the library reads and writes these elements
// by byte copy, which is defined at any alignment.
using MatrixIndex = std::int32_t;

// ---------------------------------------------------------------------------
// Layout checks

static_assert(sizeof(MemHandle) == 8, "the host is a 64-bit process");
static_assert(sizeof(double) == 8);

static_assert(offsetof(QueryArgs, selector) == 0x00);
static_assert(offsetof(QueryArgs, argument) == 0x08);
static_assert(sizeof(QueryArgs) == 16);

static_assert(offsetof(ModelInitInfo, nodeCount) == 0);
static_assert(offsetof(ModelInitInfo, instanceDataSize) == 2);
static_assert(offsetof(ModelInitInfo, thirdWord) == 4);
static_assert(sizeof(ModelInitInfo) == 6);

static_assert(offsetof(NodeInfo, name) == 0x000);
static_assert(offsetof(NodeInfo, kind) == 0x034);
static_assert(offsetof(NodeInfo, description) == 0x038);
static_assert(offsetof(NodeInfo, nature) == 0x16C);
static_assert(sizeof(NodeInfo) == 0x17C);

static_assert(offsetof(SolverData, reserved) == 0x00);
static_assert(offsetof(SolverData, extraVariableCount) == 0x02);
static_assert(offsetof(SolverData, jacobianEntryCount) == 0x04);
static_assert(offsetof(SolverData, thirdCount) == 0x06);
static_assert(offsetof(SolverData, vectorBlock) == 0x08);
static_assert(offsetof(SolverData, firstVectorOffset) == 0x10);
static_assert(offsetof(SolverData, solutionOffset) == 0x12);
static_assert(offsetof(SolverData, otherVectorOffsets) == 0x14);
static_assert(offsetof(SolverData, rhsOffset) == 0x1E);
static_assert(offsetof(SolverData, matrixBlock) == 0x20);
static_assert(offsetof(SolverData, columnIndexOffset) == 0x28);
static_assert(offsetof(SolverData, rowIndexOffset) == 0x2A);
static_assert(offsetof(SolverData, valueOffset) == 0x2C);
static_assert(sizeof(SolverData) == 0x30);
