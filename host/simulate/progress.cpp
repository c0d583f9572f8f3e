/*
 * Shows a run's progress by rewriting one terminal line. Update is called after each step, counts
 * the calls and redraws when the next due time has passed; Finish blanks what was drawn. Both rely
 * on width_, the length of the text now on the terminal.
 */
#include "host/simulate/progress.h"

#include <cstdio>
#include <string>

#include "host/simulate/output.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rovesk::simulate {
namespace {

// Steps between two looks at the clock.
constexpr std::size_t kStepsPerLook = 16;

// A value with `decimals` decimals (0 or 1).
std::string Rounded(double value, int decimals = 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

bool StandardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// next_ is computed from start_, which works because start_ is declared before it and so
// initialized first.
ProgressLine::ProgressLine(std::ostream& out, std::size_t steps, double stop,
                           std::chrono::milliseconds delay)
    : out_(out), stop_(stop), gridSteps_(steps), next_(start_ + delay) {}

void ProgressLine::Update(const TimePoint& point) {
    if (++steps_ % kStepsPerLook != 0 && !point.last) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < next_ || point.last) {
        return;
    }
    next_ = now + kInterval;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double rate = static_cast<double>(steps_) / elapsed;
    // Assumes that simulated time goes on at the average pace so far: 4 s spent to reach t = 1 of
    // 5 leaves 4 * (5 - 1) / 1 = 16 s.
    const double left = point.time > 0.0 ? elapsed * (stop_ - point.time) / point.time : 0.0;
    std::string line = "step " + std::to_string(point.gridIndex) + " of " +
                       std::to_string(gridSteps_) + ", t = " + ShortestText(point.time) + " s of " +
                       ShortestText(stop_) + " s, " + Rounded(rate) + " steps/s, " +
                       Rounded(left, left < 10.0 ? 1 : 0) + " s left";
    // A carriage return erases nothing, so a shorter line is padded with spaces to cover the end
    // of the one before.
    if (line.size() < width_) {
        line.append(width_ - line.size(), ' ');
    }
    width_ = line.size();
    out_ << '\r' << line << std::flush;
}

void ProgressLine::Finish() {
    if (width_ > 0) {
        out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
        width_ = 0;
    }
}

}  // namespace rovesk::simulate
