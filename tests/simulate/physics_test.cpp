// The ground in assembled, solved networks, against closed-form mechanics.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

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

// The mass's velocity after the step.
double Velocity(double t) {
    const double omega = std::sqrt(kStiffness / kMass);
    const double zeta = kDamping / (2.0 * std::sqrt(kStiffness * kMass));
    const double root = std::sqrt(1.0 - zeta * zeta);
    return kForce / kStiffness * std::exp(-zeta * omega * t) * omega / root *
           std::sin(omega * root * t);
}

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
    return kStiffness * x + kDamping * Velocity(t);
}

// The mass's displacement after the step, the integral of its velocity.
double Displacement(double t) {
    return (ReactionForce(t) - kDamping * Velocity(t)) / kStiffness;
}

// The largest difference from the closed form of a step at `delay`.
double MaxError(const Trace& trace, const std::string& column, double (*closedForm)(double),
                double delay = 0.0) {
    double error = 0.0;
    const std::vector<double>& values = trace[column];
    for (std::size_t i = 0; i < trace.time.size(); ++i) {
        const double t = trace.time[i] - delay;
        error = std::max(error, std::abs(values[i] - (t > 0.0 ? closedForm(t) : 0.0)));
    }
    return error;
}

// Halving the step divides the error by 2 for the first-order method and by
// 4 for the second-order one, in the ground's force and in the displacement;
// with the step of the force between grid points too, where the steps
// beside it are shorter and the second-order method starts again.
TEST(Physics, EachMethodFollowsTheDampedOscillationAtItsOrder) {
    const struct {
        simulate::Method method;
        double delay;  // of the force's step: 0 or between grid points
        double ratio;
        double finestForceError;
    } cases[] = {
        {simulate::Method::kBackwardEuler, 0.0, 2.0, 0.02 * kForce},
        {simulate::Method::kBdf2, 0.0, 4.0, 1e-4 * kForce},
        {simulate::Method::kBackwardEuler, 0.2037, 2.0, 0.02 * kForce},
        {simulate::Method::kBdf2, 0.2037, 4.0, 1e-4 * kForce},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(simulate::MethodTitle(c.method)) + ", step at " +
                     std::to_string(c.delay));
        std::string netlist(kCell);
        netlist.replace(netlist.find("step 10 0"), 9, "step 10 " + std::to_string(c.delay));
        std::vector<double> forceErrors, displacementErrors;
        for (const double step : {2e-3, 1e-3, 5e-4, 2.5e-4}) {
            const Trace trace = Simulate(netlist, {step, 1.0, c.method});
            EXPECT_EQ(trace["v(2)"], std::vector<double>(trace.time.size(), 0.0))
                << "the ground holds GND at the frame's velocity";
            forceErrors.push_back(MaxError(trace, "G.F", ReactionForce, c.delay));
            displacementErrors.push_back(MaxError(trace, "x(1)", Displacement, c.delay));
        }
        EXPECT_LT(forceErrors.back(), c.finestForceError);
        for (std::size_t i = 1; i < forceErrors.size(); ++i) {
            const double force = forceErrors[i - 1] / forceErrors[i];
            const double displacement = displacementErrors[i - 1] / displacementErrors[i];
            std::printf("    %s, step at %g s: step / %d, error ratio %.3f in G.F, %.3f in x(1)\n",
                        std::string(simulate::MethodKeyword(c.method)).c_str(), c.delay, 1 << i,
                        force, displacement);
            EXPECT_NEAR(force, c.ratio, 0.075 * c.ratio)
                << "G.F errors " << forceErrors[i - 1] << " -> " << forceErrors[i];
            EXPECT_NEAR(displacement, c.ratio, 0.075 * c.ratio)
                << "x(1) errors " << displacementErrors[i - 1] << " -> " << displacementErrors[i];
        }
    }
}

// A lightly damped oscillator (Q = 100: 1 kg, 100 N/m, 0.1 N s/m) let go
// at 1 m/s, over five periods at a 1 ms step: the amplitude of the fifth
// period against the closed form's.
TEST(Physics, LightDampingLosesAmplitudeOnlyAtFirstOrder) {
    constexpr std::string_view kLight = R"(
mass      M  1     1
spring    K  1  2  100
damper    D  1  2  0.1
component G  $LIBRARY  GND=2 Nul=0
initial   v(1) 1
)";
    const double omega = 10.0;
    const double zeta = 0.1 / (2.0 * std::sqrt(100.0));
    const double omegaD = omega * std::sqrt(1.0 - zeta * zeta);
    const double period = 2.0 * std::numbers::pi / omegaD;
    const double stop = 5.0 * period;
    auto exact = [&](double t) {
        return std::exp(-zeta * omega * t) * std::sin(omegaD * t) / omegaD;
    };
    const struct {
        simulate::Method method;
        double lowest, highest;  // of the loss
    } cases[] = {
        {simulate::Method::kBackwardEuler, 0.10, 0.15},
        {simulate::Method::kBdf2, 0.0, 1e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(simulate::MethodTitle(c.method)));
        const Trace trace = Simulate(kLight, {1e-3, stop, c.method});
        double amplitude = 0.0, exactAmplitude = 0.0;
        for (std::size_t i = 0; i < trace.time.size(); ++i) {
            if (trace.time[i] >= stop - period) {
                amplitude = std::max(amplitude, std::abs(trace["x(1)"][i]));
                exactAmplitude = std::max(exactAmplitude, std::abs(exact(trace.time[i])));
            }
        }
        const double loss = 1.0 - amplitude / exactAmplitude;
        std::printf("    %s: amplitude lost over five periods at Q = 100: %.4g %%\n",
                    std::string(simulate::MethodKeyword(c.method)).c_str(), 100.0 * loss);
        EXPECT_GE(loss, c.lowest);
        EXPECT_LE(loss, c.highest);
    }
}

// A stiff part: 1 mg on 1 MN/m rings at 1e6 rad/s, a thousand times faster
// than a 1 ms step resolves. Both methods damp it within a few steps, so the
// spring carries the applied 1 N from then on, where the trapezoidal rule
// would ring with the step's full size to the end.
TEST(Physics, AStiffPartSettlesWithinAFewSteps) {
    constexpr std::string_view kStiff =
        "mass M 1 1u\nspring K 1 2 1e6\ncomponent G $LIBRARY GND=2 Nul=0\nforce P 1 0 1\n";
    for (const simulate::Method method :
         {simulate::Method::kBackwardEuler, simulate::Method::kBdf2}) {
        SCOPED_TRACE(std::string(simulate::MethodTitle(method)));
        const Trace trace = Simulate(kStiff, {1e-3, 0.05, method});
        for (std::size_t i = 5; i < trace.time.size(); ++i) {
            EXPECT_NEAR(trace["K.F"][i], 1.0, 1e-3) << "t " << trace.time[i];
            EXPECT_NEAR(trace["G.F"][i], 1.0, 1e-3) << "t " << trace.time[i];
        }
    }
}

// Every element's force, by either method, at every point: the forces on
// the mass's node balance, the ground takes what the spring and damper pass,
// and the spring's force is its stiffness times the displacement.
TEST(Physics, ElementForcesBalanceAtEveryPoint) {
    for (const simulate::Method method :
         {simulate::Method::kBackwardEuler, simulate::Method::kBdf2}) {
        SCOPED_TRACE(std::string(simulate::MethodTitle(method)));
        const Trace trace = Simulate(kCell, {1e-3, 0.5, method});
        for (std::size_t i = 1; i < trace.time.size(); ++i) {
            const double mass = trace["M.F"][i], spring = trace["K.F"][i];
            const double damper = trace["D.F"][i];
            EXPECT_NEAR(mass + spring + damper, trace["P.F"][i], 1e-9) << trace.time[i];
            EXPECT_NEAR(trace["G.F"][i], spring + damper, 1e-9) << trace.time[i];
            EXPECT_NEAR(spring, kStiffness * (trace["x(1)"][i] - trace["x(2)"][i]), 1e-9);
            EXPECT_EQ(damper, kDamping * trace["v(1)"][i]);
        }
        EXPECT_EQ(trace["P.F"][1], kForce);
    }
}

// Initial velocities and spring preloads, against the closed forms of an
// undamped 1 kg, 100 N/m oscillator and of a node moved at constant speed.
struct InitialCase {
    const char* what;
    const char* netlist;
    const char* column;
    double (*closedForm)(double);
};

const InitialCase kInitialCases[] = {
    {"let go at 2 m/s", "mass M 1 1\nspring K 1 0 100\ninitial v(1) 2\n", "x(1)",
     [](double t) { return 0.2 * std::sin(10.0 * t); }},
    {"let go at 2 m/s: the spring's force", "mass M 1 1\nspring K 1 0 100\ninitial v(1) 2\n", "K.F",
     [](double t) { return 20.0 * std::sin(10.0 * t); }},
    {"a spring preloaded with 5 N pushes the mass back",
     "mass M 1 1\nspring K 1 0 100\ninitial K.F 5\n", "x(1)",
     [](double t) { return -0.05 * (1.0 - std::cos(10.0 * t)); }},
    {"a spring preloaded with 5 N, its force", "mass M 1 1\nspring K 1 0 100\ninitial K.F 5\n",
     "K.F", [](double t) { return 5.0 * std::cos(10.0 * t); }},
    {"preloaded between two equal masses: each moves half the stretch",
     "mass A 1 1\nmass B 2 1\nspring K 1 2 200\ninitial K.F -4\n", "x(1)",
     [](double t) { return 0.01 * (1.0 - std::cos(20.0 * t)); }},
    {"the velocity source's node travels at its speed",
     "velocity V 1 0 0.25\ndamper D 1 2 1\nmass M 2 1\n", "x(1)",
     [](double t) { return 0.25 * t; }},
};

TEST(Physics, TheRunStartsFromTheInitialVelocitiesAndPreloads) {
    for (const InitialCase& c : kInitialCases) {
        SCOPED_TRACE(c.what);
        const Trace trace = Simulate(c.netlist, {1e-4, 0.7, simulate::Method::kBdf2});
        const std::vector<double>& values = trace[c.column];
        EXPECT_EQ(values.front(), c.closedForm(0.0)) << "at t = 0";
        for (std::size_t i = 0; i < trace.time.size(); i += 50) {
            EXPECT_NEAR(values[i], c.closedForm(trace.time[i]),
                        2e-5 * (1.0 + std::abs(c.closedForm(0.25))))
                << "t " << trace.time[i];
        }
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
