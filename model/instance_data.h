// The ground's own per-instance block. The host allocates instanceDataSize
// bytes (296) for every instance and hands the block back as the instance
// handle on each UDMMain64 call; what lies inside is the ground's alone. Its
// layout is fixed, so it is pinned like the records shared with the host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rovesk::ground {

struct InstanceData {
    double force;                  // 0x00: "F": 0 after kind 1, the solution's after kind 3
    std::int32_t entriesWritten;   // 0x08: firstEntryIndex + entries written by kind 2
    std::uint8_t reserved0[8];     // 0x0C
    std::int32_t firstEntryIndex;  // 0x14: first element of the MatrixBlock arrays
    std::int32_t entryCount;       // 0x18: Jacobian entries written by kind 2
    std::uint8_t reserved1[8];     // 0x1C
    char instanceName[260];        // 0x24: the host's name of the instance (kind 2)
};

static_assert(offsetof(InstanceData, force) == 0x00);
static_assert(offsetof(InstanceData, entriesWritten) == 0x08);
static_assert(offsetof(InstanceData, reserved0) == 0x0C);
static_assert(offsetof(InstanceData, firstEntryIndex) == 0x14);
static_assert(offsetof(InstanceData, entryCount) == 0x18);
static_assert(offsetof(InstanceData, reserved1) == 0x1C);
static_assert(offsetof(InstanceData, instanceName) == 0x24);
static_assert(sizeof(InstanceData) == 296);

}  // namespace rovesk::ground
