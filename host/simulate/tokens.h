// The lines of a netlist as tokens: fields separated by blanks, a '#'
// starting a comment. A part in double quotes, or in braces (an expression),
// belongs to its token with the blanks and '#' inside it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/simulate/position.h"

namespace rovesk::simulate {

struct Token {
    std::string_view text;
    Position at;
};

// Splits one line into `tokens` (cleared first).
void Tokenize(std::string_view line, std::uint32_t lineNumber, std::vector<Token>& tokens);

// The rule of element and node names: 1 to 259 letters, digits or '_'.
inline constexpr const char* kNameRule = "1 to 259 letters, digits or '_'";
bool IsName(std::string_view text);

// A parameter's name: a name that starts with a letter or '_', so that it
// is never read as a number, and that no function of expressions takes.
bool IsParameterName(std::string_view text);

// The parameters that the netlist's param lines define, each with the line
// of its definition, in order; read without their values.
struct ParameterName {
    std::string_view name;
    std::uint32_t line;
};
std::vector<ParameterName> ParameterNames(std::string_view text);

}  // namespace rovesk::simulate
