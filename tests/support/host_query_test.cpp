/*
 * Checks that each text-query shortcut makes exactly one call through the function pointer it is
 * given, with the right request, selector, buffer and size, and hands back that call's result. A
 * recording function takes the place of the real query: it stores its arguments in a file-level
 * record and returns a preset value. Because that state is shared, each check resets the record
 * and sets the result before calling a shortcut.
 */
#include "support/host_query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// A QueryFunc that records what it was given and returns a chosen result.
struct Recorded {
    int calls = 0;
    int request = 0;
    char* buffer = nullptr;
    QueryArgs args{};
    std::int64_t bufferSize = 0;
};
Recorded recorded;
int resultToReturn = 0;

int RecordingQuery(int request, char* buffer, QueryArgs* args, std::int64_t bufferSize) {
    ++recorded.calls;
    recorded.request = request;
    recorded.buffer = buffer;
    // Copied by value, since the caller's struct may no longer exist when the test reads the
    // record.
    recorded.args = *args;
    recorded.bufferSize = bufferSize;
    return resultToReturn;
}

// A handle whose eight bytes all differ, so that a byte out of place shows.
MemHandle PatternHandle() {
    const std::uint64_t pattern = 0x0123456789ABCDEFu;
    MemHandle handle = nullptr;
    // Copies as many bytes as the handle has, which must not exceed the pattern's eight.
    std::memcpy(&handle, &pattern, sizeof handle);
    return handle;
}

// Fixes the handle so that this shortcut fits the three-parameter signature of the table below.
int CallInstanceName(QueryFunc q, char* buffer, int size) {
    return QueryInstanceName(q, buffer, size, PatternHandle());
}

TEST(HostQuery, EachShortcutPutsOneTextQueryWithItsSelector) {
    const struct {
        const char* name;
        int (*shortcut)(QueryFunc, char*, int);
        double selector;
    } shortcuts[] = {
        {"QueryTextOne", QueryTextOne, 1.0},
        {"QueryTextTwo", QueryTextTwo, 2.0},
        {"QueryTextThree", QueryTextThree, 3.0},
        {"QueryInstanceName", CallInstanceName, UDM_SELECT_INSTANCE_NAME},
    };
    // Sizes and results are unrelated, so a shortcut that returned the size or altered the result
    // would fail. Widened to 64 bits, -1 must stay -1 and not become 4294967295.
    const struct {
        int size;
        int result;
    } calls[] = {
        {260, 0},
        {0, 1},
        {-1, -7},  // a negative size keeps its sign
        {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()},
    };
    // May be far smaller than the sizes passed, because the recorder keeps only the pointer and
    // never writes through it.
    char buffer[8] = {};
    for (const auto& s : shortcuts) {
        for (const auto& c : calls) {
            SCOPED_TRACE(::testing::Message() << s.name << ", size " << c.size);
            recorded = Recorded{};
            resultToReturn = c.result;
            EXPECT_EQ(c.result, s.shortcut(RecordingQuery, buffer, c.size));
            EXPECT_EQ(1, recorded.calls);
            EXPECT_EQ(UDM_QUERY_TEXT, recorded.request);
            EXPECT_EQ(buffer, recorded.buffer);
            EXPECT_EQ(s.selector, recorded.args.selector);
            EXPECT_EQ(std::int64_t{c.size}, recorded.bufferSize);
        }
    }
}

TEST(HostQuery, InstanceNameCarriesTheHandleBytesInSlotOne) {
    const MemHandle handle = PatternHandle();
    char buffer[8] = {};
    recorded = Recorded{};
    resultToReturn = 0;
    ASSERT_EQ(0,
              QueryInstanceName(RecordingQuery, buffer, static_cast<int>(sizeof buffer), handle));
    EXPECT_EQ(0, std::memcmp(&recorded.args.argument, &handle, sizeof handle));
}

}  // namespace
