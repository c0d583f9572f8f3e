/*
 * Lays out an instance's vectors and entry arrays with host-owned gaps around them, and finds the
 * gaps whose bytes a call changed. GuardedLayout picks the offsets; from them and the InstanceData
 * size, SharedGuardPlan builds or reuses a plan of zones, expected bytes and masks. CompareGuards
 * then checks live memory against that plan, first with one masked pass per block and zone by zone
 * only where that pass finds a difference. Plans are immutable once built and shared through a
 * mutex-protected map, while the expected SolverData bytes come from the caller.
 */
#include "host/guards.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "interface/records.h"

namespace rovesk::host {

std::optional<BlockLayout> GuardedLayout(std::size_t slots, std::size_t entries, std::size_t skew,
                                         bool movable) {
    BlockLayout layout;
    layout.movable = movable;
    layout.slotsPerVector = slots;
    layout.entryCapacity = entries;
    // 8 host bytes before the first vector and the first array.
    const std::size_t start = skew + 8;
    // With 3 slots, 8 entries and no skew, the stride is 24 + 32 = 56, so the vectors start at 8,
    // 64 and so on up to 400. The index stride is 32 + 32 = 64, which puts the columns at 8, the
    // rows at 72 and the values at 136.
    const std::size_t stride = slots * sizeof(double) + kGuardBytes;
    const std::size_t lastVector = start + (layout.vectorOffsets.size() - 1) * stride;
    const std::size_t indexStride = entries * sizeof(std::int32_t) + kGuardBytes;
    const std::size_t valueOffset = start + 2 * indexStride;
    // Offsets only grow, so the last vector and the value array stand for all the others. The test
    // must precede the casts below, which would silently wrap a larger offset. 1024 slots and 4096
    // entries without skew reach 57576 and 32840, so they fit.
    if (lastVector > 0xFFFF || valueOffset > 0xFFFF) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < layout.vectorOffsets.size(); ++i) {
        layout.vectorOffsets[i] = static_cast<std::uint16_t>(start + i * stride);
    }
    layout.columnIndexOffset = static_cast<std::uint16_t>(start);
    layout.rowIndexOffset = static_cast<std::uint16_t>(start + indexStride);
    layout.valueOffset = static_cast<std::uint16_t>(valueOffset);
    return layout;
}

const char* BlockName(Block block) {
    switch (block) {
        case Block::kInstance:
            return "InstanceData";
        case Block::kSolver:
            return "SolverData";
        case Block::kVector:
            return "VectorBlock";
        case Block::kMatrix:
            return "MatrixBlock";
    }
    return "?";
}

namespace {

// What the host puts into a guard byte: a pattern that changes with the
// offset, so that a block copied or shifted by the component shows too.
std::byte GuardByte(std::size_t offset) {
    // Offset 0 gives 0xA7 and offset 1 gives 0x9A. The multiplier is odd, so 256 consecutive
    // offsets give 256 different bytes before the pattern repeats. The offset counts from the
    // start of the block, not of the zone.
    return static_cast<std::byte>(0xA7 ^ ((offset * 0x3D) & 0xFF));
}

// A half-open byte range [begin, end) that belongs to the component, with the name used in zone
// descriptions.
struct Region {
    std::size_t begin;
    std::size_t end;
    std::string name;
};

const char* VectorName(std::size_t vector) {
    static constexpr std::array<const char*, 8> kNames{
        "vector 0", "vector 1 (solution)",       "vector 2", "vector 3", "vector 4", "vector 5",
        "vector 6", "vector 7 (right-hand side)"};
    return kNames[vector];
}

// The zones of one block: every byte outside the component's regions, up to
// kGuardBytes past the last one; the expected bytes hold the guard pattern
// there and zero inside the regions.
void AddBlockZones(GuardPlan& plan, Block block, std::vector<Region> regions) {
    // A layout may list its offsets in any order, and the sweep below finds the gaps only when the
    // regions come by ascending start.
    std::sort(regions.begin(), regions.end(),
              [](const Region& a, const Region& b) { return a.begin < b.begin; });
    // `at` is the end of the bytes covered so far. In the default layout, vectors 0 and 1 take [8,
    // 32) and [48, 72), which gives the zones [0, 8) and [32, 48); the last vector ends at 384, so
    // the closing zone is [384, 416). Regions that touch or overlap produce no zone between them.
    std::size_t at = 0;
    std::string after = "the start of the block";
    for (const Region& region : regions) {
        if (region.begin > at) {
            plan.zones.push_back(
                {block, at, region.begin, "between " + after + " and " + region.name});
        }
        if (region.end > at) {
            at = region.end;
            after = region.name;
        }
    }
    plan.zones.push_back({block, at, at + kGuardBytes, "after " + after});
    std::vector<std::byte>& bytes = plan.expected[static_cast<std::size_t>(block)];
    bytes.assign(at + kGuardBytes, std::byte{0});
    // The pattern goes over the whole block first and the regions are zeroed afterwards, so the
    // order of these two loops matters.
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
        bytes[offset] = GuardByte(offset);
    }
    for (const Region& region : regions) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(region.begin),
                  bytes.begin() + static_cast<std::ptrdiff_t>(region.end), std::byte{0});
    }
}

// Adds zones block by block in the order of the Block enum; the index ranges computed further down
// rely on each block's zones being adjacent.
GuardPlan MakeGuardPlan(std::size_t instanceDataSize, const BlockLayout& layout) {
    GuardPlan plan;
    std::vector<std::byte>& instanceBytes =
        plan.expected[static_cast<std::size_t>(Block::kInstance)];
    instanceBytes.assign(instanceDataSize + layout.instanceGuardBytes, std::byte{0});
    for (std::size_t offset = instanceDataSize; offset < instanceBytes.size(); ++offset) {
        instanceBytes[offset] = GuardByte(offset);
    }
    // Without a guard the instance block gets no zone, its span stays empty and CompareGuards
    // passes over it.
    if (layout.instanceGuardBytes > 0) {
        plan.zones.push_back(
            {Block::kInstance, instanceDataSize, instanceBytes.size(),
             "past the " + std::to_string(instanceDataSize) + " bytes of InstanceData declared"});
    }
    // SolverData: the three counts are the component's, the rest the host's.
    plan.zones.push_back({Block::kSolver, 0, offsetof(SolverData, extraVariableCount),
                          "SolverData's reserved word"});
    // No zone covers the bytes from extraVariableCount up to vectorBlock, so the component may
    // write its counts there. The plan's own expected bytes for SolverData stay empty, as
    // Expected() hands out the instance's copy.
    plan.zones.push_back({Block::kSolver, offsetof(SolverData, vectorBlock), sizeof(SolverData),
                          "SolverData's block handles and offsets"});
    plan.zones.push_back(
        {Block::kSolver, sizeof(SolverData), kSolverBlockSize, "SolverData's host bytes"});
    std::vector<Region> vectors;
    const std::size_t vectorBytes = layout.slotsPerVector * sizeof(double);
    for (std::size_t i = 0; i < layout.vectorOffsets.size(); ++i) {
        vectors.push_back(
            {layout.vectorOffsets[i], layout.vectorOffsets[i] + vectorBytes, VectorName(i)});
    }
    AddBlockZones(plan, Block::kVector, std::move(vectors));
    const std::size_t indexBytes = layout.entryCapacity * sizeof(std::int32_t);
    AddBlockZones(
        plan, Block::kMatrix,
        {{layout.columnIndexOffset, layout.columnIndexOffset + indexBytes,
          "the column-index array"},
         {layout.rowIndexOffset, layout.rowIndexOffset + indexBytes, "the row-index array"},
         {layout.valueOffset, layout.valueOffset + layout.entryCapacity * sizeof(double),
          "the value array"}});
    for (std::size_t z = 0; z < plan.zones.size(); ++z) {
        auto& [first, last] = plan.blockZones[static_cast<std::size_t>(plan.zones[z].block)];
        // An empty range means that this is the block's first zone. Zones 1 to 3, for example, end
        // up as the range [1, 4).
        if (first == last) {
            first = z;
        }
        last = z + 1;
    }
    for (std::size_t b = 0; b < plan.blockZones.size(); ++b) {
        const auto [first, last] = plan.blockZones[b];
        if (first == last) {
            continue;
        }
        auto& [begin, end] = plan.span[b];
        // The start has to be seeded from a real zone, because the minimum with the initial 0
        // would stay 0. The end can grow from 0.
        begin = plan.zones[first].begin;
        for (std::size_t z = first; z < last; ++z) {
            begin = std::min(begin, plan.zones[z].begin);
            end = std::max(end, plan.zones[z].end);
        }
        // The mask is indexed by offset from the block's start, like the memory and the expected
        // bytes, so it also holds zeros ahead of the first zone.
        plan.mask[b].assign(end, std::byte{0});
        for (std::size_t z = first; z < last; ++z) {
            std::fill(plan.mask[b].begin() + static_cast<std::ptrdiff_t>(plan.zones[z].begin),
                      plan.mask[b].begin() + static_cast<std::ptrdiff_t>(plan.zones[z].end),
                      std::byte{0xFF});
        }
    }
    return plan;
}

}  // namespace

std::shared_ptr<const GuardPlan> SharedGuardPlan(std::size_t instanceDataSize,
                                                 const BlockLayout& layout) {
    struct Key {
        std::size_t instanceDataSize;
        BlockLayout layout;
        auto operator<=>(const Key&) const = default;
    };
    static std::mutex mutex;
    // Weak pointers let a plan die with its last user; the map itself keeps none alive.
    static std::map<Key, std::weak_ptr<const GuardPlan>> plans;
    const Key key{instanceDataSize, layout};
    // Held during the build as well, so two threads asking for the same key cannot each make a
    // plan.
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto found = plans.find(key); found != plans.end()) {
        if (std::shared_ptr<const GuardPlan> plan = found->second.lock()) {
            return plan;
        }
    }
    // Reached only when a plan must be built. Clearing all expired entries here keeps the map from
    // growing with every layout ever used.
    std::erase_if(plans, [](const auto& entry) { return entry.second.expired(); });
    auto plan = std::make_shared<const GuardPlan>(MakeGuardPlan(instanceDataSize, layout));
    plans[key] = plan;
    return plan;
}

namespace {

// Copying the bytes allows any alignment, which skewed offsets need. Byte order does not matter,
// since the words are only tested for differences.
std::uint64_t Load64(const std::byte* bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether the n bytes at `memory` equal those at `expected` where `mask` is
// 0xFF, a word at a time (the last word overlapping the one before where n
// is not a multiple).
bool SameMaskedBytes(const std::byte* memory, const std::byte* expected, const std::byte* mask,
                     std::size_t n) noexcept {
    // Fewer than 8 bytes cannot fill one word, and n - 8 below would wrap around. An empty range
    // counts as equal.
    if (n < sizeof(std::uint64_t)) {
        unsigned differ = 0;
        for (std::size_t i = 0; i < n; ++i) {
            differ |= std::to_integer<unsigned>((memory[i] ^ expected[i]) & mask[i]);
        }
        return differ == 0;
    }
    const std::size_t last = n - sizeof(std::uint64_t);
    // The tail word is read first. For n = 20 it covers bytes 12 to 19 and the loop reads from 0
    // and 8, so bytes 12 to 15 are compared twice, without harm. For n = 8 the tail is everything
    // and the loop does not run.
    std::uint64_t differ = (Load64(memory + last) ^ Load64(expected + last)) & Load64(mask + last);
    for (std::size_t i = 0; i < last; i += sizeof(std::uint64_t)) {
        differ |= (Load64(memory + i) ^ Load64(expected + i)) & Load64(mask + i);
    }
    return differ == 0;
}

}  // namespace

std::vector<GuardBreach> CompareGuards(const GuardPlan& plan, std::span<const std::byte> solver,
                                       const std::array<std::byte*, 4>& memory,
                                       const std::array<std::size_t, 4>& sizes) {
    std::vector<GuardBreach> breaches;
    // The guarded bytes of all four blocks asked for first, so that they come
    // into the cache together rather than one by one.
    for (std::size_t b = 0; b < kAllBlocks.size(); ++b) {
        // Steps of 64 bytes, a common cache line size. The null test sits in the loop condition,
        // so a discarded block is skipped here too.
        for (std::size_t at = plan.span[b].first; memory[b] != nullptr && at < plan.span[b].second;
             at += 64) {
            __builtin_prefetch(memory[b] + at);
        }
    }
    for (std::size_t b = 0; b < kAllBlocks.size(); ++b) {
        if (memory[b] == nullptr) {
            continue;  // discarded: nothing the component could write
        }
        const Block block = kAllBlocks[b];
        const std::span<const std::byte> expected = plan.Expected(block, solver);
        const std::size_t size = sizes[b];
        // All zones of the block at once first: the common case.
        const auto [begin, spanEnd] = plan.span[b];
        // Limits the pass to bytes that exist in both the block and its expected copy, so a zone
        // reaching past a shorter block is compared only in part.
        const std::size_t checked = std::min({spanEnd, size, expected.size()});
        // The first test also keeps `checked - begin` from wrapping, and it catches blocks without
        // zones, whose span is empty.
        if (begin >= checked || SameMaskedBytes(memory[b] + begin, expected.data() + begin,
                                                plan.mask[b].data() + begin, checked - begin)) {
            continue;
        }
        for (std::size_t z = plan.blockZones[b].first; z < plan.blockZones[b].second; ++z) {
            const GuardPlan::Zone& zone = plan.zones[z];
            const std::size_t end = std::min({zone.end, size, expected.size()});
            std::optional<std::size_t> firstChanged;
            std::size_t changed = 0;
            for (std::size_t offset = zone.begin; offset < end; ++offset) {
                if (memory[b][offset] != expected[offset]) {
                    // Keeps the first offset and ignores later ones, while the count goes on.
                    // Changes at 74 and 76 in the zone [72, 104) give one breach with offset 74
                    // and 2 bytes, so the changed bytes need not be adjacent.
                    firstChanged = firstChanged.value_or(offset);
                    ++changed;
                }
            }
            if (firstChanged) {
                breaches.push_back({block, *firstChanged, changed, zone.where});
            }
        }
    }
    return breaches;
}

}  // namespace rovesk::host
