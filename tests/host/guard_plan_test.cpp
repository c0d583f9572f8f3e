// Instances share a guard plan only where their InstanceData size and every
// field of their block layout agree: an instance whose layout differs in one
// field keeps the zones of its own layout, beside one that has the other.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "host/guards.h"
#include "host/instance.h"
#include "platform/global_memory.h"

namespace rovesk::host {
namespace {

TEST(GuardPlan, ALayoutThatDiffersInOneFieldKeepsItsOwnZones) {
    const std::optional<BlockLayout> base = GuardedLayout(3, 4);
    ASSERT_TRUE(base);
    // Each row widens one region of the base layout into the guard behind
    // it: in the variant that byte is the component's, in the base a guard's.
    const struct {
        const char* field;
        std::function<void(BlockLayout&)> widen;
        Block block;
        std::size_t offset;
        std::function<void(Instance&)> writeOwnBytes;
    } cases[] = {
        {"slotsPerVector", [](BlockLayout& layout) { layout.slotsPerVector = 4; }, Block::kVector,
         base->vectorOffsets[7] + 3 * sizeof(double),
         [](Instance& instance) { instance.SetVectorSlot(7, 3, 1.5); }},
        {"entryCapacity", [](BlockLayout& layout) { layout.entryCapacity = 5; }, Block::kMatrix,
         base->valueOffset + 4 * sizeof(double),
         [](Instance& instance) {
             instance.WriteEntry(4, {1, 2, 3.0});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        BlockLayout wide = *base;
        c.widen(wide);
        Instance narrow(16, *base);
        Instance variant(16, wide);

        c.writeOwnBytes(variant);
        EXPECT_TRUE(variant.VerifyGuards().empty());

        const MemHandle handle = narrow.handles()[static_cast<std::size_t>(c.block)];
        auto* bytes = static_cast<unsigned char*>(GlobalLock(handle));
        ASSERT_NE(bytes, nullptr);
        bytes[c.offset] ^= 0xFF;
        GlobalUnlock(handle);
        const std::vector<GuardBreach> breaches = narrow.VerifyGuards();
        ASSERT_EQ(breaches.size(), 1u);
        EXPECT_EQ(breaches[0].block, c.block);
        EXPECT_EQ(breaches[0].offset, c.offset);
    }
}

}  // namespace
}  // namespace rovesk::host
