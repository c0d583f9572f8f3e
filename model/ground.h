// The translational ground: holds v(GND) = v(Nul) and carries the force "F"
// that flows from the network into ground as one extra variable.
//
// Local variable numbers, shared by the description, the matrix rows and
// columns and the vector slots: 0 node "GND", 1 node "Nul", 2 the force "F".
//
// The bodies below run inside the family's UDMMain64 frame
// (interface/component.h), on blocks that the frame has already locked; they
// see plain references and never lock anything.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "interface/component.h"
#include "model/instance_data.h"

namespace rovesk::ground {

inline constexpr std::uint16_t kExtraVariableCount = 1;
inline constexpr std::uint16_t kJacobianEntryCount = 4;
inline constexpr std::uint16_t kThirdCount = 0;
inline constexpr int kForceSlot = 2;

// The description, by ListNodeInfo2 index.
inline constexpr std::array<Variable, 3> kVariables{{
    {"GND", UDM_KIND_NODE, "Ground node", "TRANSLATIONAL_V"},
    {"Nul", UDM_KIND_NODE, "Ground node", "TRANSLATIONAL_V"},
    {"F", UDM_KIND_OUTPUT, "Force [N] flowing into ground", nullptr},
}};

struct JacobianEntry {
    MatrixIndex row;
    MatrixIndex column;
    double value;
};

// Written in this order by the stamp; symmetric, constant, and the whole of
// the three linear equations.
inline constexpr std::array<JacobianEntry, kJacobianEntryCount> kJacobian{{
    {0, 2, +1.0},  // node "GND": the force enters with +1
    {2, 0, +1.0},  // the force's equation: v(GND) ...
    {1, 2, -1.0},  // node "Nul": the force enters with -1
    {2, 1, -1.0},  // ... - v(Nul) = 0
}};

// The output by number: 1 is the force, 2 is accepted and reads 0.
inline constexpr const char* kOutputName = "F";

// The count check's message, at severity 3.
inline constexpr const char* kEntryCountMismatchFormat =
    "Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! \nTotal "
    "index count = %d, #entries = %d !";
inline constexpr int kEntryCountMismatchSeverity = 3;

struct Model {
    using InstanceData = ground::InstanceData;
    static constexpr std::span<const Variable> kDescription = kVariables;

    // Kind 1: reset the force, declare the counts.
    static void Declare(InstanceData& instance, SolverData& solver) noexcept;

    // Kind 2: fetch the instance name, write the Jacobian entries, check their
    // count. instanceHandle is the call's instance handle, passed to the query.
    static void Stamp(InstanceData& instance, const SolverData& solver, const MatrixBlock& matrix,
                      MemHandle instanceHandle) noexcept;

    // Kind 3: take the force from the solution, write a zero right-hand side.
    static void Evaluate(InstanceData& instance, const SolverData& solver,
                         const VectorBlock& vectors) noexcept;

    // Kind 5: exactly "F".
    static bool HasOutput(const char* outputName) noexcept;

    // Kind 6: output number 1 is the force, 2 is accepted and reads 0. Only
    // the low 16 bits of the truncated number count.
    static int GetOutput(const InstanceData& instance, double number, double& result) noexcept;
};

}  // namespace rovesk::ground
