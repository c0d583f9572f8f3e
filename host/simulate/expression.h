// Expressions, written in braces wherever a netlist takes a number:
// {m*9.81}, {1/(2*pi*sqrt(k/m))}. The whole grammar, spaces allowed between
// its pieces:
//
//   expression = term { ("+" | "-") term }
//   term       = factor { ("*" | "/") factor }
//   factor     = ("+" | "-") factor | power
//   power      = atom [ "^" factor ]
//   atom       = number | NAME | NAME "(" expression { "," expression } ")"
//              | "(" expression ")"
//
// so ^ binds tighter than a sign and groups to the right: -2^2 is -4,
// 2^-1 is 0.5 and 2^3^2 is 2^9. A number is digits with at most one decimal
// point, then an exponent (1e-3) or one unit prefix (k m u n p, either
// case: 1.5k, 20m), read as exactly as anywhere in a netlist (number.h); the
// comma separates a function's arguments. A NAME is a parameter, the
// constant pi, or one of the functions sqrt, exp, log (natural), sin, cos,
// tan, atan and abs of one argument, and min and max of two or more.
//
// Every operation must give a finite value: dividing by zero, the square
// root or the logarithm of a number outside its domain, a negative number
// to a power that is not whole, and a result beyond the doubles are faults
// at the place of the operation.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rovesk::simulate {

struct ExpressionFault {
    std::size_t offset = 0;   // of the fault in the expression's text, from 0
    std::string message;      // "divides by zero"
    std::string unknownName;  // the name, when the fault is a name not known
};

struct ExpressionValue {
    double value = 0.0;  // 0 with a fault
    std::optional<ExpressionFault> fault;
};

// A parameter's value by its name; nothing for a name that is none.
using ParameterValue = std::function<std::optional<double>(std::string_view name)>;
// Called with the text of every number written, and its offset.
using NumberWritten = std::function<void(std::string_view number, std::size_t offset)>;

// The value of `text`, the expression between the braces.
ExpressionValue Evaluate(std::string_view text, const ParameterValue& parameter,
                         const NumberWritten& numberWritten = {});

// Whether `name` is a function's or pi, which no parameter may take.
bool IsReservedName(std::string_view name);

}  // namespace rovesk::simulate
