// Every build, the Windows one under Wine included, computes the replay
// table's results with the same bits as the Linux build that wrote the
// digests.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/replay_cases.h"
#include "tests/support/replay_digests.h"

namespace {

TEST(Replay, EverySupportFunctionGivesTheLinuxBuildsBits) {
    const std::vector<replay::Digest> digests = replay::ComputeDigests();
    ASSERT_EQ(std::size(replay::kLinuxDigests), digests.size())
        << "the table's functions changed: regenerate replay_digests.h";
    for (std::size_t i = 0; i < digests.size(); ++i) {
        const replay::Digest& expected = replay::kLinuxDigests[i];
        const replay::Digest& actual = digests[i];
        ASSERT_STREQ(expected.function, actual.function);
        ASSERT_EQ(expected.block, actual.block);
        EXPECT_EQ(expected.value, actual.value)
            << actual.function << ", block " << actual.block << " of " << replay::kBlocks << " ("
            << replay::kCasesPerBlock << " cases) differs: compare the output of "
            << "make_replay_digests " << actual.function << " " << actual.block
            << " of the two builds";
    }
}

}  // namespace
