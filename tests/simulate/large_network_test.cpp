// Large networks: every cell a mass on a spring and a damper, held by its own
// ground instance, the masses coupled by springs in a chain; and more
// instances than movable handles allow.
#include <string>

#include "platform/global_memory_faults.h"

#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

constexpr std::size_t kCells = 100000;

std::string Cell(std::size_t i) {
    const std::string n = std::to_string(i);
    std::string text = "mass M" + n + " m" + n + " 1\n" +                 //
                       "spring K" + n + " m" + n + " g" + n + " 100\n" +  //
                       "damper D" + n + " m" + n + " g" + n + " 2\n" +    //
                       "component G" + n + " $LIBRARY GND=g" + n + " Nul=0\n" + "force P" + n +
                       " m" + n + " 0 step 10 0\n";
    if (i > 0) {
        text += "spring C" + n + " m" + std::to_string(i - 1) + " m" + n + " 50\n";
    }
    return text;
}

TEST(LargeNetwork, EveryGroundOfManyIdenticalCellsCarriesTheCellsForce) {
    std::string text;
    for (std::size_t i = 0; i < kCells; ++i) {
        text += Cell(i);
    }
    const simulate::Netlist netlist = simulate::ParseNetlist(text, "cells.net");
    simulate::Simulator simulator(netlist, kLibraryPath);
    ASSERT_EQ(simulator.instanceCount(), kCells);
    ASSERT_EQ(simulator.unknownCount(), 3 * kCells);  // two node velocities and F per cell
#if defined(ROVESK_HAS_LOCKS_HELD)
    EXPECT_TRUE(simulator.locksCounted()) << "the stand-in counts fixed blocks' locks too";
#else
    EXPECT_FALSE(simulator.locksCounted()) << "more instances than movable handles";
#endif

    // Every cell moves alike, so the coupling springs stay slack and each
    // ground carries what the one cell alone gives.
    const Trace single = Simulate(Cell(0), 1e-3, 3e-3);
    std::size_t row = 0;
    const std::vector<std::string>& columns = simulator.columns();
    simulator.Run(1e-3, 3e-3, [&](double time, std::span<const double> values) {
        const double expected = single["G0.F"][row];
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].front() == 'G' && std::abs(values[i] - expected) > 1e-9) {
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u) << "grounds off the single cell's " << expected << " at t " << time;
        ++row;
    });
    EXPECT_EQ(row, 4u);
    EXPECT_GT(single["G0.F"].back(), 0.0);
    EXPECT_TRUE(simulator.messages().empty());
}

// Beyond the movable handles' limit the blocks are fixed, which keep no lock
// count. The stand-in's balance of the thread's locks still finds the lock
// that a call leaves behind; with the system's functions the run goes on
// uncounted.
TEST(LargeNetwork, ALockLeftOnFixedBlocksIsFoundWhereLocksAreCounted) {
    std::string text = "force P 1 0 3\n";
    for (std::size_t i = 0; i <= 8192; ++i) {
        text += "component X" + std::to_string(i) + " $LIBRARY A=1\n";
    }
    const std::string leaksALock =
        std::string(FAKE_LIBRARY_DIR) + "/fake_simulated_1" + FAKE_LIBRARY_SUFFIX;
#if defined(ROVESK_HAS_LOCKS_HELD)
    try {
        Simulate(text, 1e-3, 2e-3, leaksALock);
        ADD_FAILURE() << "the run went on";
    } catch (const simulate::SimulationError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "test.net:2:1: call kind 3 on 'X0': returns with 1 lock(s) still taken (expected "
                  "as many "
                  "unlocks as locks; seen a balance of 1) in step 1 at t = 0.001 s");
    }
#else
    EXPECT_FALSE(Simulate(text, 1e-3, 2e-3, leaksALock).locksCounted);
#endif
}

}  // namespace
}  // namespace rovesk::test
