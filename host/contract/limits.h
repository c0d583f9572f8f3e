// What the reference host can hold of a component: the bounds that the
// contract checker enforces, and that the host sizes its blocks by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rovesk::host::contract {

// ListNodeInfo2 describes at most this many entries (indices 0 to 1023);
// index 1024 must give null. A description that goes on is reported.
inline constexpr std::int32_t kMaxDescriptionEntries = 1024;

// Local variables (nodes plus extra variables) and Jacobian entries of one
// component. The eight vectors with their guard zones, and the three entry
// arrays with theirs, must start at 16-bit byte offsets: 8 vectors of 1024
// doubles and arrays of 4096 entries fit with room for the guards and skew.
inline constexpr std::size_t kMaxVariables = 1024;
inline constexpr std::size_t kMaxJacobianEntries = 4096;

// Bytes of InstanceData a component may declare: its 16-bit field allows
// 65535, and the host provides what it declares.
inline constexpr std::size_t kMaxInstanceDataSize = 0xFFFF;

}  // namespace rovesk::host::contract
