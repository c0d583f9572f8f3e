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
        {5,
         "instance 'X' (line 2) wrote inf as the value of Jacobian entry 0 (row 0, column 0) in "
         "call kind 2"},
        {6,
         "instance 'X' (line 2) wrote inf into slot 0 of its right-hand side in call kind 3 in "
         "step 1 at t = 0.001 s"},
        {7,
         "Newton iterations do not converge in step 1 at t = 0.001 s: after 20 solves the "
         "residual of the force balance of node '1' (line 1) is -4 N, its tolerance "
         "8.10001e-09 N"},
        {8, "instance 'X' (line 2) gives nan for its output 'Y' (call kind 6) at rest (t = 0)"},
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
