/*
 * Measures and copies text under a byte limit; the copy takes its length from the bounded scan.
 */
#include "interface/text.h"

#include <cstring>

namespace rovesk {

std::size_t BoundedLength(const char* text, std::size_t capacity) noexcept {
    const void* end = std::memchr(text, '\0', capacity);
    return end == nullptr ? capacity
                          : static_cast<std::size_t>(static_cast<const char*>(end) - text);
}

void CopyBoundedText(char* dest, std::size_t capacity, const char* text) noexcept {
    // Scanning capacity - 1 bytes keeps a slot for the terminator: capacity 4 cuts "ABCDE" to
    // "ABC".
    const std::size_t length = BoundedLength(text, capacity - 1);
    std::memcpy(dest, text, length);
    dest[length] = '\0';
}

}  // namespace rovesk
