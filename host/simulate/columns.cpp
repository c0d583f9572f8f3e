#include "host/simulate/columns.h"

#include "host/nearest.h"

namespace rovesk::simulate {

// Matching from the left; at a mismatch after a '*', that '*' takes one
// character more. Linear in the name for every '*' but the last.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos;  // the last '*' seen
    std::size_t resume = 0;                     // where its match would grow
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

ColumnChoice ChooseColumns(const std::vector<std::string>& columns, std::string_view patterns) {
    ColumnChoice choice;
    std::vector<bool> chosen(columns.size(), false);
    for (;;) {
        const std::size_t comma = patterns.find(',');
        const std::string_view pattern = patterns.substr(0, comma);
        bool matched = false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (MatchesPattern(pattern, columns[i])) {
                matched = true;
                if (!chosen[i]) {
                    chosen[i] = true;
                    choice.columns.push_back(i);
                }
            }
        }
        if (!matched) {
            choice.columns.clear();
            // Appended piece by piece: g++ 12 at -O3 misreads "'" + std::string
            // as an overlapping copy (-Wrestrict).
            if (pattern.empty()) {
                choice.fault = "an empty pattern";
            } else {
                choice.fault = '\'';
                choice.fault += pattern;
                choice.fault += "' matches no column";
                if (const std::string nearest = host::NearestText(pattern, columns, 3);
                    !nearest.empty()) {
                    choice.fault += "; " + nearest;
                }
            }
            return choice;
        }
        if (comma == std::string_view::npos) {
            return choice;
        }
        patterns.remove_prefix(comma + 1);
    }
}

}  // namespace rovesk::simulate
