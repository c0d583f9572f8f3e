// A place in a netlist, as messages name it.
#pragma once

#include <cstdint>

namespace rovesk::simulate {

// 1-based line and byte column of a place in the netlist.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

}  // namespace rovesk::simulate
