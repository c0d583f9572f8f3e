// The ground in assembled, solved networks, against closed-form mechanics.
#include <algorithm>
#include <cmath>

#include "simulate_fixture.h"

namespace rovesk::test {
namespace {

// A 1 kg mass on 100 N/m and 2 N s/m (natural frequency 10 rad/s, damping
// ratio 0.1), both tied to node 2, which the ground holds. A 10 N step acts
// on the mass from t = 0.
constexpr double kMass = 1.0;
constexpr double kStiffness = 100.0;
constexpr double kDamping = 2.0;
constexpr double kForce = 10.0;
constexpr std::string_view kCell = R"(
mass      M  1     1
spring    K  1  2  100
damper    D  1  2  2
component G  $LIBRARY  GND=2 Nul=0
force     P  1  0  step 10 0
)";

// The force that the spring and damper pass into the ground: k x + c x',
// with x the mass's displacement after the step.
double ReactionForce(double t) {
    const double omega = std::sqrt(kStiffness / kMass);
    const double zeta = kDamping / (2.0 * std::sqrt(kStiffness * kMass));
    const double root = std::sqrt(1.0 - zeta * zeta);
    const double omegaD = omega * root;
    const double decay = std::exp(-zeta * omega * t);
    const double x = kForce / kStiffness *
                     (1.0 - decay * (std::cos(omegaD * t) + zeta / root * std::sin(omegaD * t)));
    const double v = kForce / kStiffness * decay * omega / root * std::sin(omegaD * t);
    return kStiffness * x + kDamping * v;
}

double MaxError(const Trace& trace) {
    double error = 0.0;
    const std::vector<double>& force = trace["G.F"];
    for (std::size_t i = 0; i < trace.time.size(); ++i) {
        error = std::max(error, std::abs(force[i] - ReactionForce(trace.time[i])));
    }
    return error;
}

TEST(Physics, GroundForceFollowsTheDampedOscillationAtFirstOrder) {
    std::vector<double> errors;
    for (const double step : {2e-3, 1e-3, 5e-4, 2.5e-4}) {
        const Trace trace = Simulate(kCell, step, 1.0);
        EXPECT_EQ(trace["v(2)"], std::vector<double>(trace.time.size(), 0.0))
            << "the ground holds GND at the frame's velocity";
        errors.push_back(MaxError(trace));
    }
    // Backward Euler: the error halves with the step.
    EXPECT_LT(errors.back(), 0.02 * kForce);
    for (std::size_t i = 1; i < errors.size(); ++i) {
        const double ratio = errors[i - 1] / errors[i];
        EXPECT_NEAR(ratio, 2.0, 0.15) << "errors " << errors[i - 1] << " -> " << errors[i];
    }
}

TEST(Physics, GroundForceSettlesAtTheAppliedForce) {
    const Trace trace = Simulate(kCell, 1e-3, 10.0);
    EXPECT_NEAR(trace["G.F"].back(), kForce, 1e-3);
    EXPECT_NEAR(trace["v(1)"].back(), 0.0, 1e-4);
}

// Static networks: after the first step the force through each ground is
// exactly what statics gives, with its sign.
struct StaticCase {
    const char* what;
    const char* netlist;
    std::map<std::string, double> forces;
};

const StaticCase kStaticCases[] = {
    {"force on the held node",
     "force P 1 0 10\ncomponent G $LIBRARY GND=1 Nul=0\n",
     {{"G.F", 10.0}}},
    {"pins swapped", "force P 1 0 10\ncomponent G $LIBRARY GND=0 Nul=1\n", {{"G.F", -10.0}}},
    {"force reversed", "force P 0 1 10\ncomponent G $LIBRARY GND=1 Nul=0\n", {{"G.F", -10.0}}},
    {"through a spring",
     "force P 1 0 10\nspring K 1 2 1k\ncomponent G $LIBRARY GND=2 Nul=0\n",
     {{"G.F", 10.0}}},
    {"velocity source dragging a damper",
     "velocity V 1 0 0.5\ndamper D 1 2 4\ncomponent G $LIBRARY GND=2 Nul=0\n",
     {{"G.F", 2.0}, {"V.F", 2.0}}},
    {"three grounds share by stiffness",
     "force P 1 0 6\n"
     "spring K1 1 2 1k\nspring K2 1 3 2k\nspring K3 1 4 3k\n"
     "component G1 $LIBRARY GND=2 Nul=0\n"
     "component G2 $LIBRARY GND=3 Nul=0\n"
     "component G3 $LIBRARY GND=4 Nul=0\n",
     {{"G1.F", 1.0}, {"G2.F", 2.0}, {"G3.F", 3.0}}},
    {"grounds in series pass the whole force",
     "force P 5 0 4\n"
     "component A $LIBRARY GND=5 Nul=6\n"
     "component B $LIBRARY GND=6 Nul=0\n",
     {{"A.F", 4.0}, {"B.F", 4.0}}},
};

TEST(Physics, StaticGroundForcesCarryTheAppliedForceWithItsSign) {
    for (const StaticCase& c : kStaticCases) {
        SCOPED_TRACE(c.what);
        const Trace trace = Simulate(c.netlist, 1e-3, 5e-3);
        ASSERT_EQ(trace.time.size(), 6u);
        for (const auto& [column, force] : c.forces) {
            EXPECT_EQ(trace[column].front(), 0.0) << column << " at rest";
            for (std::size_t i = 1; i < trace.time.size(); ++i) {
                EXPECT_NEAR(trace[column][i], force, 1e-9) << column << " at t " << trace.time[i];
            }
        }
        EXPECT_TRUE(trace.messages.empty()) << "every name query answered, every count right";
    }
}

// Two grounds on one node, or a ground against a velocity source, hold one
// velocity twice and leave a force undetermined: refused, not solved.
TEST(Physics, AVelocityHeldTwiceIsRefused) {
    for (const char* netlist : {
             "force P 1 0 1\ncomponent A $LIBRARY GND=1 Nul=0\ncomponent B $LIBRARY GND=1 Nul=0\n",
             "velocity V 1 0 1\ncomponent A $LIBRARY GND=1 Nul=0\n",
         }) {
        try {
            Simulate(netlist, 1e-3, 1e-3);
            ADD_FAILURE() << "solved " << netlist;
        } catch (const simulate::SimulationError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("the network's equations are singular", 0),
                      0u)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace rovesk::test
