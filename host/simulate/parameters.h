// The parameters of a netlist, and the value of every field that holds a
// number: a number, or an expression in braces (expression.h) over the
// parameters defined before it. A value given from outside (an override)
// replaces the one on its parameter's param line.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/simulate/netlist.h"
#include "host/simulate/tokens.h"

namespace rovesk::simulate {

// A field's value, or what a message says after "expected <what>" and
// where.
struct FieldValue {
    double value = 0.0;
    std::string fault;  // ", got '{m*}': ...", " as a number, got '12x'"
    Position faultAt;

    explicit operator bool() const noexcept { return fault.empty(); }
};

class Parameters {
  public:
    // `text` is the whole netlist, whose param lines are looked at first:
    // an override of no parameter there throws UnknownParameterError. Both
    // must outlive the object, which adds to the netlist's parameters and
    // its warnings.
    Parameters(Netlist& netlist, std::string_view text,
               std::span<const ParameterOverride> overrides);

    // One NAME=VALUE of a param line.
    void Define(const Token& definition);

    // The value of a field; a plain number's slips become warnings.
    FieldValue Read(const Token& token);

    // Where the fields now read stand, for their warnings: the netlist's
    // file until told otherwise.
    void SetSource(std::string file) { source_ = std::move(file); }

  private:
    FieldValue ReadNumberField(const Token& token);
    FieldValue ReadExpression(const Token& token);
    void NoteSlip(std::string_view number, double value, std::uint32_t line);

    Netlist& netlist_;
    std::map<std::string, const ParameterOverride*, std::less<>> overrides_;
    std::map<std::string, std::uint32_t, std::less<>> definedOn_;  // by every param line
    std::map<std::string, double, std::less<>> values_;            // those defined so far
    std::vector<std::string> names_;                               // the same, in order
    const ParameterOverride* reading_ = nullptr;                   // whose value is being read
    std::string source_;                                           // where the fields stand
};

}  // namespace rovesk::simulate
