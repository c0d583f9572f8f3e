// A readable rendering of a NodeInfo record for snapshots: each text field's
// bytes up to its last non-zero byte, with embedded terminators shown as \0,
// so that what earlier calls left behind a terminator shows too.
#pragma once

#include <cstddef>
#include <string>

#include "interface/records.h"

namespace rovesk::test {

template <std::size_t N>
std::string FieldBytes(const char (&field)[N]) {
    std::size_t end = N;
    while (end > 0 && field[end - 1] == '\0') {
        --end;
    }
    std::string text;
    for (std::size_t i = 0; i < end; ++i) {
        text += field[i] == '\0' ? std::string("\\0") : std::string(1, field[i]);
    }
    return '"' + text + '"';
}

inline std::string Render(const NodeInfo* info) {
    if (info == nullptr) {
        return "null";
    }
    return "name " + FieldBytes(info->name) + ", kind " + std::to_string(info->kind) +
           ", description " + FieldBytes(info->description) + ", nature " +
           FieldBytes(info->nature);
}

}  // namespace rovesk::test
