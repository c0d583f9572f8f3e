// The replay table of the support library: for every support function, a
// fixed set of arguments (texts for the parser) drawn across the whole range,
// edges included, and a digest of the results' bits in blocks of cases. The
// arguments come from a seeded generator built of integer operations and
// exact scalings only, so that every build draws the same ones; the digests
// written by the Linux build are committed (replay_digests.h), and every
// build, the Windows one under Wine included, must compute the same. Every
// NaN result counts as the same NaN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace replay {

inline constexpr int kBlocks = 32;
inline constexpr int kCasesPerBlock = 4096;

struct Digest {
    const char* function;
    int block;
    std::uint64_t value;
};

// The digests of every function's blocks, in a fixed order.
std::vector<Digest> ComputeDigests();

// The arguments and results of one case, for a report.
std::string DescribeCase(const std::string& function, int block, int index);

}  // namespace replay
