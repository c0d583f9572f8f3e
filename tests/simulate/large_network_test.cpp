// A large network: every cell a mass on a spring and a damper, held by its own
// ground instance, the masses coupled by springs in a chain.
#include <string>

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
    EXPECT_FALSE(simulator.locksCounted()) << "more instances than movable handles";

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

}  // namespace
}  // namespace rovesk::test
