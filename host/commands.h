// The commands of udm-host. Each takes the arguments after its name, writes
// its report to out and its errors to err, and returns the exit code.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

namespace rovesk::host {

using Arguments = std::span<const std::string_view>;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the component misbehaved or failed to load
inline constexpr int kExitUsage = 2;    // the command line is wrong

int DescribeCommand(Arguments arguments, std::ostream& out, std::ostream& err);
int CheckCommand(Arguments arguments, std::ostream& out, std::ostream& err);
// simulate LIBRARY [NETLIST] --step S --stop T [--csv FILE] (host/simulate/).
int SimulateCommand(Arguments arguments, std::ostream& out, std::ostream& err);

}  // namespace rovesk::host
