// What the simulator does with components that keep or break the plug-in
// contract.
#include <string>

#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

constexpr std::string_view kNetwork =
    "force P 1 0 3\n"
    "component X $LIBRARY A=1\n";

TEST(Contract, AComponentTakesPartThroughItsEntriesAndItsMessagesNameIt) {
    const Trace trace = Simulate(kNetwork, 1e-3, 2e-3, FakeLibrary(0));
    EXPECT_DOUBLE_EQ(trace["v(1)"].back(), 3.0) << "3 N through a unit damper";
    EXPECT_TRUE(trace.locksCounted);
    // Two steps are run, yet the component's message is kept once.
    ASSERT_EQ(trace.messages.size(), 1u);
    EXPECT_EQ(trace.messages[0].instance, "X");
    EXPECT_EQ(trace.messages[0].severity, 2);
    EXPECT_EQ(trace.messages[0].text, "stamped");
}

// The number picks the rule that the fake library breaks. Most faults name the instance's line,
// the call kind, what was expected and what was seen. Fault 7 is different: no single call is
// wrong, so the message names the node whose force balance fails. Faults 3 and 5 arise in call
// kind 2 and carry no time, while fault 8 arises at the start, before step 1.
TEST(Contract, ABrokenRuleStopsTheRunAtTheInstancesLine) {
    const struct {
        int fault;
        const char* message;
    } cases[] = {
        {1,
         "test.net:2:1: call kind 3 on 'X': returns with the InstanceData handle still locked "
         "(expected every "
         "lock it takes undone; seen 1 lock(s) left) in step 1 at t = 0.001 s"},
        {2,
         "test.net:2:1: call kind 3 on 'X': leaves slot 0 of the right-hand side unwritten "
         "(expected a value in "
         "each of its 1 slots; seen slot 0 as the host left it) in step 1 at t = 0.001 s"},
        {3,
         "test.net:2:1: call kind 2 on 'X': puts entry 0 outside the component's 1 variables "
         "(expected row and "
         "column in 0 to 0; seen row 5, column 0, value 1)"},
        {4,
         "test.net:2:1: call kind 3 on 'X': returns the wrong result code (expected 0 (UDM_OK); "
         "seen 28003 "
         "(UDM_ERR_LOCK)) in step 1 at t = 0.001 s"},
        {5,
         "test.net:2:1: call kind 2 on 'X': gives entry 0 a value that is not finite (expected a "
         "finite value; "
         "seen inf)"},
        {6,
         "test.net:2:1: call kind 3 on 'X': writes a value that is not finite into slot 0 of the "
         "right-hand side "
         "(expected a finite value; seen inf) in step 1 at t = 0.001 s"},
        {7,
         "Newton iterations do not converge in step 1 at t = 0.001 s: after 20 solves the "
         "residual of the force balance of node '1' (line 1) is -4 N, its tolerance "
         "8.10001e-09 N"},
        {8,
         "test.net:2:1: call kind 6 on 'X': gives output 1 a value that is not finite (expected a "
         "finite value; "
         "seen nan) at the start (t = 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        try {
            // A rule broken in the first step has to end the run there; reaching the next line
            // means the simulator accepted it.
            Simulate(kNetwork, 1e-3, 2e-3, FakeLibrary(c.fault));
            ADD_FAILURE() << "the run went on";
        } catch (const simulate::SimulationError& error) {
            // The message is compared in full, so the number of solves and the residual of fault 7
            // are fixed as well.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace rovesk::test
