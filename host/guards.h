// The guard zones of an instance's blocks: where the host places the vectors
// and entry arrays (BlockLayout), which bytes around them are the host's, what
// it puts there, and the compare that finds the zones a call changed.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rovesk::host {

// Bytes the host keeps free after every block, and between the vectors and
// between the entry arrays, as guard zones.
inline constexpr std::size_t kGuardBytes = 32;

// Byte offsets of the vectors and entry arrays in an instance's blocks; the
// host's choice. The defaults are deliberately uneven.
struct BlockLayout {
    std::array<std::uint16_t, 8> vectorOffsets{8, 48, 96, 152, 200, 256, 304, 360};
    std::uint16_t columnIndexOffset = 24;
    std::uint16_t rowIndexOffset = 72;
    std::uint16_t valueOffset = 128;
    std::size_t slotsPerVector = 3;  // local variables of the component
    std::size_t entryCapacity = 8;   // Jacobian entries the arrays hold
    // Movable blocks keep a lock count, which the host checks after every
    // call; a process holds at most 65536 of them on Windows. Fixed blocks
    // (handle = address) have no such limit but no lock count either.
    bool movable = true;
    // The guard after InstanceData; 0 makes the block exactly its declared
    // size, so that a sanitizer sees any read past it.
    std::size_t instanceGuardBytes = kGuardBytes;

    // Every field, so that instances share a guard plan only where their
    // layouts agree in all of them.
    auto operator<=>(const BlockLayout&) const = default;
};

// Vectors of `slots` doubles and entry arrays of `entries` elements, each
// followed by a guard zone, starting `skew` bytes into their block (an odd
// skew gives odd, unaligned offsets). Null when the offsets would not fit
// in 16 bits.
std::optional<BlockLayout> GuardedLayout(std::size_t slots, std::size_t entries,
                                         std::size_t skew = 0, bool movable = true);

// The blocks of an instance, in the order of LockCounts().
enum class Block { kInstance, kSolver, kVector, kMatrix };
inline constexpr std::array<Block, 4> kAllBlocks{Block::kInstance, Block::kSolver, Block::kVector,
                                                 Block::kMatrix};
const char* BlockName(Block block);

// A byte of a guard zone that differs from what the host put there.
struct GuardBreach {
    Block block;
    std::size_t offset;  // first changed byte, from the start of the block
    std::size_t bytes;   // changed bytes in this zone
    std::string zone;    // where the zone lies, e.g. "after the right-hand-side vector"
};

// Size of the host's SolverData block: the library's fields plus host bytes.
inline constexpr std::size_t kSolverBlockSize = 64;

// Where the guard zones of an instance's blocks lie and what they hold: the
// same for every instance with the same InstanceData size and block layout,
// so such instances share one (SolverData's host fields, which lead to each
// instance's own blocks, are kept by the instance).
struct GuardPlan {
    struct Zone {
        Block block;
        std::size_t begin;
        std::size_t end;
        std::string where;
    };
    std::vector<Zone> zones;  // each block's together, in block order
    // [first, last) of each block's zones.
    std::array<std::pair<std::size_t, std::size_t>, 4> blockZones{};
    // What the host puts into each block; SolverData's is the instance's.
    std::array<std::vector<std::byte>, 4> expected;
    // Per block, 0xFF on each byte of a zone and 0 on the component's bytes,
    // from the first zone's start to the last one's end (`span`), so that a
    // block's zones are compared in one pass.
    std::array<std::vector<std::byte>, 4> mask;
    std::array<std::pair<std::size_t, std::size_t>, 4> span{};

    // What the host put into the block's bytes (the guard bytes hold their
    // pattern, the component's bytes zero), and how many there are; for
    // SolverData, the instance's own `solver`.
    std::span<const std::byte> Expected(Block block,
                                        std::span<const std::byte> solver) const noexcept {
        if (block == Block::kSolver) {
            return solver;
        }
        return expected[static_cast<std::size_t>(block)];
    }
};

// One plan per InstanceData size and layout, shared by every instance that
// has them while any of them lives. The layout counts whole, `movable` too,
// which the plan does not read: movable and fixed instances of one layout
// then keep two equal plans, and a field that a plan comes to depend on can
// never be missing from the key.
std::shared_ptr<const GuardPlan> SharedGuardPlan(std::size_t instanceDataSize,
                                                 const BlockLayout& layout);

// Every guard zone of the plan whose bytes differ from what the host put
// there, in the four blocks at `memory` (null: discarded, nothing to compare)
// of `sizes` bytes; `solver` is what the instance put into its SolverData.
std::vector<GuardBreach> CompareGuards(const GuardPlan& plan, std::span<const std::byte> solver,
                                       const std::array<std::byte*, 4>& memory,
                                       const std::array<std::size_t, 4>& sizes);

}  // namespace rovesk::host
