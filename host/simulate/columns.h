// Choosing the recorded columns by name patterns, as `--output` gives them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rovesk::simulate {

// Whether `name` matches `pattern`, in which '*' stands for any characters
// (none too) and '?' for any one.
bool MatchesPattern(std::string_view pattern, std::string_view name);

struct ColumnChoice {
    std::vector<std::size_t> columns;  // indices into the columns, in the patterns' order
    std::string fault;                 // empty, or why the patterns choose nothing
};

// The columns that comma-separated `patterns` choose: for each pattern in
// turn the columns it matches, in their own order, each column once. A
// pattern that matches no column, or an empty one, is a fault; the first
// names the columns nearest to it.
ColumnChoice ChooseColumns(const std::vector<std::string>& columns, std::string_view patterns);

}  // namespace rovesk::simulate
