// Writing all of a text to an open file, pipe or console: the one loop that
// the report channel and the diverted standard output share.
#pragma once

#include <cstdint>
#include <string_view>

namespace rovesk::platform {

// `end` is a file descriptor on POSIX systems, a HANDLE's value on Windows.
// Writes every byte, going on after short writes and interruptions; false
// when a write fails.
bool WriteAll(std::intptr_t end, std::string_view bytes) noexcept;

}  // namespace rovesk::platform
