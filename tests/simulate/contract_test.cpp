// What the simulator does with components that keep or break the plug-in
// contract.
#include <string>

#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

std::string FakeLibrary(int fault) {
    return std::string(FAKE_LIBRARY_DIR) + "/fake_simulated_" + std::to_string(fault) +
           FAKE_LIBRARY_SUFFIX;
}

constexpr std::string_view kNetwork =
    "force P 1 0 3\n"
    "component X $LIBRARY A=1\n";

TEST(Contract, AComponentTakesPartThroughItsEntriesAndItsMessagesNameIt) {
    const Trace trace = Simulate(kNetwork, 1e-3, 2e-3, FakeLibrary(0));
    EXPECT_DOUBLE_EQ(trace["v(1)"].back(), 3.0) << "3 N through a unit damper";
    EXPECT_TRUE(trace.locksCounted);
    ASSERT_EQ(trace.messages.size(), 1u);
    EXPECT_EQ(trace.messages[0].instance, "X");
    EXPECT_EQ(trace.messages[0].severity, 2);
    EXPECT_EQ(trace.messages[0].text, "stamped");
}

TEST(Contract, ABrokenRuleStopsTheRunNamingTheInstance) {
    const struct {
        int fault;
        const char* message;
    } cases[] = {
        {1,
         "X: call kind 3 left a lock count changed (locked or over-unlocked) in step 1 at t = "
         "0.001 s"},
        {2,
         "X: evaluation (call kind 3) left slot 0 of the right-hand side unwritten or NaN in step "
         "1 at t = 0.001 s"},
        {3, "X: Jacobian entry 0 at row 5, column 0 lies outside its 1 variables"},
        {4, "X: call kind 3 returned 28003 in step 1 at t = 0.001 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        try {
            Simulate(kNetwork, 1e-3, 2e-3, FakeLibrary(c.fault));
            ADD_FAILURE() << "the run went on";
        } catch (const simulate::SimulationError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace rovesk::test
