// The standard output of a process that prints one document there: from
// the moment a DivertedStandardOutput is made, whatever the process writes to
// its standard output (a loaded library's printf, a write to descriptor 1,
// at any time until the process ends) goes to its standard error instead,
// and only Write reaches the standard output as it was.
#pragma once

#include <string_view>

namespace rovesk::platform {

class DivertedStandardOutput {
  public:
    // Flushes what the C library holds for the standard output first, so
    // that nothing written before lands in the wrong place.
    DivertedStandardOutput() noexcept;
    // Keeps the diversion: a library's output that its C library flushes at
    // exit still goes to the standard error.
    ~DivertedStandardOutput();
    DivertedStandardOutput(const DivertedStandardOutput&) = delete;
    DivertedStandardOutput& operator=(const DivertedStandardOutput&) = delete;

    // Writes all of `bytes` to the standard output as it was; false when
    // that fails (or the process had no standard output to keep).
    bool Write(std::string_view bytes) noexcept;

  private:
    int saved_ = -1;  // the descriptor of the standard output as it was
};

}  // namespace rovesk::platform
