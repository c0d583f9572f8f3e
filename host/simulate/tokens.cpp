/*
 * Cuts a netlist line into tokens, each with its line and one-based column, and judges which texts
 * may serve as names. Token texts and parameter names are views into the caller's text, which must
 * outlive them. ParameterNames walks a whole netlist and hands just its param lines to Tokenize.
 */
#include "host/simulate/tokens.h"

#include <algorithm>

#include "host/simulate/expression.h"

namespace rovesk::simulate {
namespace {

// A component's instance-name field holds 259 characters and a zero.
constexpr std::size_t kMaxNameLength = 259;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

void Tokenize(std::string_view line, std::uint32_t lineNumber, std::vector<Token>& tokens) {
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size() && line[i] != '#') {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
            // The mark may stand inside a token, so k={a + b} stays one token.
            if (line[i] == '"' || line[i] == '{') {  // blanks and '#' included
                const std::size_t close = line.find(line[i] == '"' ? '"' : '}', i + 1);
                i = close == std::string_view::npos ? line.size() : close;
            }
            ++i;
        }
        // An unclosed quote or brace takes the rest of the line; the step past its end then leaves
        // i at size + 1, which is brought back here.
        i = std::min(i, line.size());
        tokens.push_back(
            {line.substr(start, i - start), {lineNumber, static_cast<std::uint32_t>(start + 1)}});
    }
}

bool IsName(std::string_view text) {
    if (text.empty() || text.size() > kMaxNameLength) {
        return false;
    }
    for (const char c : text) {
        const bool letterOrDigit =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '_') {
            return false;
        }
    }
    return true;
}

bool IsParameterName(std::string_view text) {
    // IsName comes first because it rejects empty text, for which text[0] would not exist.
    return IsName(text) && !(text[0] >= '0' && text[0] <= '9') && !IsReservedName(text);
}

std::vector<ParameterName> ParameterNames(std::string_view text) {
    std::vector<ParameterName> names;
    std::vector<Token> tokens;
    for (std::uint32_t line = 1; !text.empty(); ++line) {
        const std::size_t newline = text.find('\n');
        const std::string_view whole = text.substr(0, newline);
        // Only a param line is split, so that a long line of another kind
        // is not read twice.
        const std::size_t start = std::min(whole.find_first_not_of(" \t\r"), whole.size());
        const std::string_view rest = whole.substr(start);
        // The sixth character must end the word, so a line that starts with "params" is passed
        // over.
        if (rest.starts_with("param") && (rest.size() == 5 || IsBlank(rest[5]) || rest[5] == '#')) {
            Tokenize(whole, line, tokens);
            for (std::size_t i = 1; i < tokens.size(); ++i) {
                // Without a '=' find gives npos and the whole token becomes the name.
                names.push_back({tokens[i].text.substr(0, tokens[i].text.find('=')), line});
            }
        }
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    return names;
}

}  // namespace rovesk::simulate
