// The reference host's own defences: callbacks that take any input, a
// message store with a bound, and guard zones around every block.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host/reference_host.h"
#include "platform/global_memory.h"
#include "platform/global_memory_faults.h"

namespace rovesk::host {
namespace {

// OnMessage is called without an object and still fills host.messages, so a Host has to exist
// before the callback is used. A null text and an empty one are both kept as "", and only the null
// flag tells them apart.
TEST(HostCallbacks, MessagesOfAnyTextAreKeptBoundedAndNeverThrow) {
    Host host;
    // 300 characters with no terminator within the first 256 bytes.
    const std::string overlong(300, 'x');
    // The longest text that is still kept whole; anything longer is cut to this length and
    // flagged.
    const std::string longest(kMaxMessageLength, 'y');
    const struct {
        const char* text;
        std::string shown;
        bool null;
        bool overlong;
    } cases[] = {
        {nullptr, "", true, false},
        {"", "", false, false},
        {longest.c_str(), longest, false, false},
        {overlong.c_str(), std::string(kMaxMessageLength, 'x'), false, true},
    };
    for (const auto& c : cases) {
        // Clearing the messages leaves front() as this case's own. The two counters checked after
        // the loop are not reset by it, so they add up over the four cases.
        host.messages.clear();
        EXPECT_EQ(Host::OnMessage(2, c.text), 0);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages.front().text, c.shown);
        EXPECT_EQ(host.messages.front().null, c.null);
        EXPECT_EQ(host.messages.front().overlong, c.overlong);
    }
    EXPECT_EQ(host.nullTexts, 1u);
    EXPECT_EQ(host.overlongTexts, 1u);
}

TEST(HostCallbacks, QueriesWriteNoFurtherThanTheBufferAndTheNameField) {
    Host host;
    // An invented handle is enough here, as it serves only as the key under which the name is
    // registered.
    const MemHandle instance = reinterpret_cast<MemHandle>(std::uintptr_t{0x1230});
    host.RegisterName(instance, std::string(400, 'n'));
    // The handle travels as its raw bytes in a 64-bit argument. Starting from zero keeps the
    // remaining bytes defined where a pointer is narrower.
    std::uint64_t argument = 0;
    std::memcpy(&argument, &instance, sizeof instance);
    QueryArgs args{UDM_SELECT_INSTANCE_NAME, argument};
    QueryArgs otherSelector{99.0, argument};

    // The buffer must hold at least kNameFieldSize bytes, because the "huge size" case claims far
    // more room than there is and relies on the host stopping at that size. Space beyond it lets
    // an overrun show as a changed '#'.
    constexpr std::size_t kBuffer = 400;
    const struct {
        const char* what;
        int request;
        bool buffer;
        QueryArgs* args;
        std::int64_t size;
        int result;
        std::size_t written;  // bytes the host may change, terminator included
    } cases[] = {
        {"null buffer", UDM_QUERY_TEXT, false, &args, 260, 1, 0},
        {"null args", UDM_QUERY_TEXT, true, nullptr, 260, 1, 0},
        {"other request", 3, true, &args, 260, 1, 0},
        {"unknown selector", UDM_QUERY_TEXT, true, &otherSelector, 260, 1, 0},
        {"negative size", UDM_QUERY_TEXT, true, &args, -5, 1, 0},
        {"size 0", UDM_QUERY_TEXT, true, &args, 0, 1, 0},
        {"size 1", UDM_QUERY_TEXT, true, &args, 1, 0, 1},
        {"size 10", UDM_QUERY_TEXT, true, &args, 10, 0, 10},
        {"huge size", UDM_QUERY_TEXT, true, &args, INT64_MAX, 0, kNameFieldSize},
    };
    for (const auto& c : cases) {
        std::array<char, kBuffer> buffer;
        buffer.fill('#');
        const int result =
            Host::OnQuery(c.request, c.buffer ? buffer.data() : nullptr, c.args, c.size);
        EXPECT_EQ(result, c.result) << c.what;
        // A failing query has written == 0, so the whole buffer is checked. With size 10 the check
        // starts at byte 10, behind nine letters and the terminator.
        for (std::size_t i = c.written; i < kBuffer; ++i) {
            ASSERT_EQ(buffer[i], '#') << c.what << ": byte " << i << " written";
        }
        // The terminator must be the last byte written and the first one found, so the name fills
        // the room it was given. With size 1 that is a terminator alone, which still counts as
        // success.
        if (c.written > 0) {
            EXPECT_EQ(buffer[c.written - 1], '\0') << c.what;
            EXPECT_EQ(std::strlen(buffer.data()), c.written - 1) << c.what;
        }
    }
}

// Texts 1 to 3 are those of the instance being called; outside a call, and
// for a text not given, the query fails and leaves the buffer alone.
TEST(HostCallbacks, TextQueriesAnswerWithTheCalledInstancesTexts) {
    Host host;
    // A text not given and an empty text differ: the second query fails, while the third succeeds
    // and writes just a terminator.
    const InstanceTexts texts{"2.5k", std::nullopt, ""};
    const struct {
        const InstanceTexts* callTexts;
        double selector;
        int result;
        const char* answer;  // null: the buffer is left alone
    } cases[] = {
        {&texts, 1.0, 0, "2.5k"},  {&texts, 2.0, 1, nullptr},  {&texts, 3.0, 0, ""},
        {&texts, 1.5, 1, nullptr}, {nullptr, 1.0, 1, nullptr},
    };
    for (const auto& c : cases) {
        host.callTexts = c.callTexts;
        // The argument stays 0, so the answer can come only from callTexts. Selector 1.5 must fail
        // rather than be rounded to a neighbouring text.
        QueryArgs args{c.selector, 0};
        std::array<char, 16> buffer;
        buffer.fill('#');
        EXPECT_EQ(Host::OnQuery(UDM_QUERY_TEXT, buffer.data(), &args, buffer.size()), c.result)
            << c.selector;
        // The comparison covers all 16 bytes: "2.5k" leaves four characters, a terminator and 11
        // untouched '#'.
        EXPECT_EQ(std::string(buffer.data(), buffer.size()),
                  c.answer != nullptr
                      ? std::string(c.answer) + '\0' +
                            std::string(buffer.size() - 1 - std::strlen(c.answer), '#')
                      : std::string(buffer.size(), '#'))
            << c.selector;
    }
    // texts is declared after host and is therefore destroyed first; the reset keeps host from
    // holding a dangling pointer.
    host.callTexts = nullptr;
}

TEST(MessageStore, RepeatsAreCountedAndTheRestDroppedBeyondTheBound) {
    MessageStore store;
    // A thousand equal messages take one place in the store, with a count of 1000.
    for (int i = 0; i < 1000; ++i) {
        store.Add({3, "the same", "m1"});
    }
    store.Add({3, "the same", "m2"});  // another source is another message
    // Two places are already taken, so kMaxKept - 2 of these distinct messages fit and the other
    // 12 are dropped. Dropped ones and repeats still count as received.
    for (std::size_t i = 0; i < MessageStore::kMaxKept + 10; ++i) {
        store.Add({2, "message " + std::to_string(i), "m1"});
    }
    EXPECT_EQ(store.size(), MessageStore::kMaxKept);
    EXPECT_EQ(store[0].count, 1000u);
    EXPECT_EQ(store[1].source, "m2");
    EXPECT_EQ(store.dropped(), 12u);
    EXPECT_EQ(store.received(), 1000u + 1 + MessageStore::kMaxKept + 10);
}

// One byte written just outside what the component owns, block by block, at
// the first and the last byte of a zone; in instances that share their guard
// description (the same size and layout) and in ones that differ in either,
// and in fixed blocks, which the host reaches without locking them.
TEST(GuardZones, AWriteOutsideEveryRegionIsFoundWithItsBlockAndOffset) {
    const std::optional<BlockLayout> skewed = GuardedLayout(3, 4, 1);
    const std::optional<BlockLayout> aligned = GuardedLayout(3, 4);
    const std::optional<BlockLayout> fixed = GuardedLayout(3, 4, 1, false);
    ASSERT_TRUE(skewed && aligned && fixed);
    // The first two share size and layout, the third differs in its InstanceData size, the fourth
    // in its layout's third argument, and the fifth has fixed blocks.
    std::array<std::unique_ptr<Instance>, 5> instances{
        std::make_unique<Instance>(16, *skewed), std::make_unique<Instance>(16, *skewed),
        std::make_unique<Instance>(24, *skewed), std::make_unique<Instance>(16, *aligned),
        std::make_unique<Instance>(16, *fixed)};
    for (const std::unique_ptr<Instance>& written : instances) {
        Instance& instance = *written;
        const BlockLayout& layout = instance.layout();
        const std::size_t declared = instance.instanceDataSize();
        const std::size_t vectorBytes = 3 * sizeof(double);
        const std::size_t indexBytes = 4 * sizeof(std::int32_t);
        // The cases are rebuilt for each instance, since their offsets follow from its layout and
        // declared size. A zone is given as part of the expected description, so neighbouring rows
        // can check different parts of the same text.
        const struct {
            Block block;
            std::size_t offset;
            std::string zone;
        } cases[] = {
            {Block::kInstance, declared, "past the " + std::to_string(declared) + " bytes"},
            {Block::kInstance, declared + kGuardBytes - 1, "of InstanceData declared"},
            {Block::kSolver, 0, "SolverData's reserved word"},
            {Block::kSolver, 1, "SolverData's reserved word"},
            {Block::kSolver, offsetof(SolverData, rhsOffset),
             "SolverData's block handles and offsets"},
            {Block::kSolver, sizeof(SolverData) - 1, "SolverData's block handles and offsets"},
            {Block::kSolver, sizeof(SolverData), "SolverData's host bytes"},
            {Block::kSolver, kSolverBlockSize - 1, "SolverData's host bytes"},
            {Block::kVector, 0, "between the start of the block and vector 0"},
            {Block::kVector, layout.vectorOffsets[1] + vectorBytes, "between vector 1 (solution)"},
            {Block::kVector, layout.vectorOffsets[7] - 1u, "and vector 7 (right-hand side)"},
            {Block::kVector, layout.vectorOffsets[7] + vectorBytes,
             "after vector 7 (right-hand side)"},
            {Block::kVector, layout.vectorOffsets[7] + vectorBytes + kGuardBytes - 1,
             "after vector 7 (right-hand side)"},
            {Block::kMatrix, layout.columnIndexOffset + indexBytes,
             "between the column-index array and the row-index array"},
            {Block::kMatrix, layout.rowIndexOffset - 1u,
             "between the column-index array and the row-index array"},
            {Block::kMatrix, layout.valueOffset + 4 * sizeof(double), "after the value array"},
        };
        // The handles are indexed by the numeric value of Block, so their order here must follow
        // that enumeration.
        const std::array<MemHandle, 4> handles{instance.instanceHandle(), instance.solverHandle(),
                                               instance.vectorHandle(), instance.matrixHandle()};
        for (const auto& c : cases) {
            auto* bytes =
                static_cast<unsigned char*>(GlobalLock(handles[static_cast<std::size_t>(c.block)]));
            ASSERT_NE(bytes, nullptr);
            // Flipping every bit changes the byte whatever the guard holds; a fixed value could
            // happen to equal it and go unnoticed.
            bytes[c.offset] ^= 0xFF;
            GlobalUnlock(handles[static_cast<std::size_t>(c.block)]);

            const std::vector<GuardBreach> breaches = instance.VerifyGuards();
            ASSERT_EQ(breaches.size(), 1u) << c.zone;
            EXPECT_EQ(breaches[0].block, c.block) << c.zone;
            EXPECT_EQ(breaches[0].offset, c.offset) << c.zone;
            EXPECT_EQ(breaches[0].bytes, 1u) << c.zone;
            EXPECT_NE(breaches[0].zone.find(c.zone), std::string::npos) << breaches[0].zone;
            // Instances that share a guard description must still be judged by their own blocks,
            // so damage in one may not show in another.
            for (const std::unique_ptr<Instance>& other : instances) {
                EXPECT_TRUE(other == written || other->VerifyGuards().empty()) << c.zone;
            }
            // Without restoring the zone, the next case would find this breach as well as its own.
            instance.RestoreGuards();
            EXPECT_TRUE(instance.VerifyGuards().empty()) << c.zone;
        }
        // The component's own bytes are not guarded.
        instance.WriteEntry(3, {1, 2, 3.0});
        instance.SetVectorSlot(7, 2, 1.5);
        const std::array<double, 3> solution{0.25, -4.0, 8.5};
        instance.WriteVector(1, solution);
        std::array<double, 3> read{};
        instance.ReadVector(1, read);
        EXPECT_EQ(read, solution);
        EXPECT_EQ(instance.VectorSlot(1, 2), 8.5);
        EXPECT_TRUE(instance.VerifyGuards().empty());
    }
}

#if defined(ROVESK_HAS_BLOCK_EPOCH)
// A block freed or discarded behind the host's back (the component has no call
// for it, but a call may make one all the same) is not reached again where the
// host last found it; the other blocks' guards are still checked.
TEST(GuardZones, ABlockFreedOrDiscardedBehindTheHostsBackIsNotReachedAgain) {
    for (const bool movable : {true, false}) {
        for (const bool freed : {true, false}) {
            SCOPED_TRACE(std::string(movable ? "movable" : "fixed") +
                         (freed ? ", freed" : ", discarded"));
            const std::optional<BlockLayout> layout = GuardedLayout(3, 4, 0, movable);
            ASSERT_TRUE(layout);
            Instance instance(16, *layout);
            // This check makes the host visit the blocks while they all exist, before one of them
            // is taken away.
            ASSERT_TRUE(instance.VerifyGuards().empty());
            if (freed) {
                // GlobalFree returns null on success and GlobalDiscard the handle itself, so
                // either assertion confirms that the call took effect.
                ASSERT_EQ(GlobalFree(instance.vectorHandle()), nullptr);
            } else {
                ASSERT_EQ(GlobalDiscard(instance.vectorHandle()), instance.vectorHandle());
            }
            auto* bytes = static_cast<unsigned char*>(GlobalLock(instance.matrixHandle()));
            ASSERT_NE(bytes, nullptr);
            // With this layout, byte 0 of the matrix block is a guard. Damaging it proves that
            // verification goes on past the missing vector block; an empty result could also come
            // from giving up early.
            bytes[0] ^= 0xFF;
            GlobalUnlock(instance.matrixHandle());

            const std::vector<GuardBreach> breaches = instance.VerifyGuards();
            // The lost vector block is not reported as a breach of its own.
            ASSERT_EQ(breaches.size(), 1u);
            EXPECT_EQ(breaches[0].block, Block::kMatrix);
            EXPECT_EQ(breaches[0].offset, 0u);
        }
    }
}
#endif

}  // namespace
}  // namespace rovesk::host
