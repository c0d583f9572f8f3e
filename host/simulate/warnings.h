// Warnings for the usual slips of a netlist or a command line, which read
// and run but most likely do not say what was meant: a number with M or m
// where a mega was meant (both are milli), a decimal comma before exactly
// three digits (a thousands separator, meant), a node with one connection
// (a misspelt name), a library on the command line that no component line
// uses, and a network held to the frame only through masses (a forgotten
// ground: it drifts). --strict makes them errors.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace rovesk::simulate {

struct Netlist;

enum class WarningKind { kMilli, kDecimalComma, kOneConnection, kUnusedLibrary, kDrift };

// "milli", "decimal-comma", "one-connection", "unused-library", "drift".
std::string_view WarningKindName(WarningKind kind);

struct Warning {
    WarningKind kind;
    std::string file;        // the netlist's, or the option of the command line
    std::uint32_t line = 0;  // 0: of the whole file, or of the option
    std::string text;

    // "t.net:3: warning: TEXT", or with "error" under --strict.
    std::string Line(bool asError = false) const;
};

// The warnings in the order found, at most one of each kind on each line.
class Warnings {
  public:
    void Add(Warning warning);
    const std::vector<Warning>& all() const noexcept { return warnings_; }
    bool empty() const noexcept { return warnings_.empty(); }

  private:
    std::vector<Warning> warnings_;
    std::set<std::tuple<WarningKind, std::string, std::uint32_t>> seen_;
};

// The slip that the text of a number read as `value` likely holds: ‹100M›,
// and ‹1500m› (a milli of 1 or more), or a comma before exactly three digits
// (‹1,000k›); nothing for a number without one.
struct Slip {
    WarningKind kind;
    std::string text;
};
std::optional<Slip> NumberSlip(std::string_view text, double value);

// The slips of the network: every node of one connection, and a network
// whose every node is held to the frame only through masses.
void AddNetworkSlips(const Netlist& netlist, Warnings& warnings);

// When no component line names $LIBRARY, the library given for it on the
// command line is used by none.
std::optional<Warning> UnusedLibrary(const Netlist& netlist, const std::string& library);

}  // namespace rovesk::simulate
