// The parse record before the first parse, in a process of its own.
#include "support/parse.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>

namespace {

TEST(ParseResultAtLoad, IsZeroInEveryField) {
    const auto bytes = std::bit_cast<std::array<std::byte, sizeof(ParseResult)>>(parseResult);
    for (const std::byte b : bytes) {
        EXPECT_EQ(std::byte{0}, b);
    }
}

}  // namespace
