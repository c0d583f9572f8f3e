// Bounded text writing into fixed host and library buffers.
#pragma once

#include <cstddef>

namespace rovesk {

// Copies at most capacity - 1 characters of text into dest and terminates it.
// Bytes of dest behind the terminator keep their contents. capacity > 0.
void CopyBoundedText(char* dest, std::size_t capacity, const char* text) noexcept;

// Length of text, reading at most capacity bytes: a field without a
// terminator is never read beyond its end.
std::size_t BoundedLength(const char* text, std::size_t capacity) noexcept;

}  // namespace rovesk
