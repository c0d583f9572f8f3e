// The lock counts of an instance's blocks, read inline: the checked call
// reads them around every call.
#pragma once

#include <array>
#include <cstddef>

#include "interface/records.h"
#include "platform/global_memory.h"

namespace rovesk::host {

// The lock counts of four handles (GMEM_LOCKCOUNT bits of GlobalFlags).
inline std::array<unsigned, 4> LockCountsOf(const std::array<MemHandle, 4>& handles) {
    std::array<unsigned, 4> counts{};
    for (std::size_t i = 0; i < handles.size(); ++i) {
        counts[i] = GlobalFlags(handles[i]) & GMEM_LOCKCOUNT;
    }
    return counts;
}

}  // namespace rovesk::host
