// What the library does from a fresh load, before anything else was called.
// Natively each test runs in a process of its own; in one process they still
// touch disjoint state (the description record, the stored callbacks).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "host/reference_host.h"
#include "model/instance_data.h"
#include "tests/plugin/node_info_text.h"

namespace rovesk::test {
namespace {

using ground::InstanceData;

const std::string kLibraryPath = ROVESK_LIBRARY_PATH;

TEST(LoadStateTest, DescriptionRecordsFromLoadOnward) {
    host::ComponentLibrary library(kLibraryPath);
    const int indices[] = {2, 0, 2, 1, 3, -1, INT_MIN, INT_MAX};
    std::string snapshot;
    const NodeInfo* first = library.listNodeInfo2(2);
    for (const int index : indices) {
        const NodeInfo* info = library.listNodeInfo2(index);
        snapshot += std::to_string(index) + ": " + Render(info) + "\n";
        if (info != nullptr) {
            EXPECT_EQ(info, first) << "index " << index;
        }
    }
    // Reviewed: nature is empty until a node is described; each field takes
    // its text and terminator only; unknown indices leave the record alone.
    EXPECT_EQ(snapshot,
              "2: name \"F\", kind 3, description \"Force [N] flowing into ground\", nature \"\"\n"
              "0: name \"GND\", kind 1, description \"Ground node\\0owing into ground\", "
              "nature \"TRANSLATIONAL_V\"\n"
              "2: name \"F\\0D\", kind 3, description \"Force [N] flowing into ground\", "
              "nature \"TRANSLATIONAL_V\"\n"
              "1: name \"Nul\", kind 1, description \"Ground node\\0owing into ground\", "
              "nature \"TRANSLATIONAL_V\"\n"
              "3: null\n"
              "-1: null\n"
              "-2147483648: null\n"
              "2147483647: null\n");
    const NodeInfo* last = library.listNodeInfo2(1);
    EXPECT_EQ(Render(last),
              "name \"Nul\", kind 1, description \"Ground node\\0owing into ground\", nature "
              "\"TRANSLATIONAL_V\"");
}

TEST(LoadStateTest, StampBeforeAnyInitCallsNoCallbackAndStillWritesTheEntries) {
    host::ComponentLibrary library(kLibraryPath);
    host::Instance instance(sizeof(InstanceData));
    auto call = [&](int kind) {
        return library.udmMain64(kind, nullptr, nullptr, nullptr, instance.instanceHandle(),
                                 instance.solverHandle());
    };
    ASSERT_EQ(call(UDM_CALL_DECLARE), UDM_OK);
    SolverData solver = instance.ReadSolver();
    solver.jacobianEntryCount = 5;  // a mismatch would be reported, if there were a receiver
    instance.WriteSolver(solver);

    EXPECT_EQ(call(UDM_CALL_STAMP), UDM_OK);

    EXPECT_EQ(instance.ReadEntry(3).row, 2);
    EXPECT_EQ(instance.ReadEntry(3).value, -1.0);
    EXPECT_EQ(instance.ReadInstanceData<InstanceData>().entriesWritten, 4);
    EXPECT_EQ(instance.LockCounts(), (std::array<unsigned, 4>{}));
}

}  // namespace
}  // namespace rovesk::test
