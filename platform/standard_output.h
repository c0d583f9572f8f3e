// The standard output of a process that prints one document there: from
// the moment a DivertedStandardOutput is made, whatever the process writes to
// its standard output (a loaded library's printf, a write to descriptor 1,
// at any time until the process ends) goes to its standard error instead,
// and only stream() reaches the standard output as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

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

    // The standard output as it was, written as its buffer fills and at
    // each flush.
    std::ostream& stream() noexcept { return stream_; }

    // Flushes stream(); false when any write to the standard output failed
    // (or the process had none to keep).
    bool Flush();

  private:
    class Buffer final : public std::streambuf {
      public:
        explicit Buffer(std::intptr_t end);
        bool failed() const noexcept { return failed_; }

      protected:
        int_type overflow(int_type c) override;
        int sync() override;

      private:
        bool Drain() noexcept;
        std::intptr_t end_;  // a file descriptor, or a HANDLE's value; -1: none
        bool failed_ = false;
        char bytes_[1 << 16];
    };

    int saved_;  // the descriptor of the standard output as it was
    Buffer buffer_;
    std::ostream stream_;
};

}  // namespace rovesk::platform
