// Progress of a long run on a terminal: steps done, simulated time, rate and
// time left, on one line that is rewritten in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>

#include "host/simulate/transient.h"

namespace rovesk::simulate {

// Whether the process's standard error is a terminal.
bool StandardErrorIsTerminal();

class ProgressLine {
  public:
    // Shown once a run has taken this long, then renewed at this interval.
    static constexpr std::chrono::milliseconds kDelay{2000};
    static constexpr std::chrono::milliseconds kInterval{250};

    // `steps` is the run's count of grid steps (StepCount); the line shows
    // once the run has taken `delay`.
    ProgressLine(std::ostream& out, std::size_t steps, double stop,
                 std::chrono::milliseconds delay = kDelay);

    // After every step; looks at the clock every few steps only.
    void Update(const TimePoint& point);

    // Clears the line, if one was shown.
    void Finish();

  private:
    using Clock = std::chrono::steady_clock;

    std::ostream& out_;
    double stop_;
    std::size_t gridSteps_;
    std::size_t steps_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::time_point next_;
    std::size_t width_ = 0;  // of the line shown; 0: none
};

}  // namespace rovesk::simulate
