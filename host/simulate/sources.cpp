/*
 * Evaluates source waveforms piece by piece and finds the times where their pieces meet. PieceAt
 * takes two times, one to pick the piece and one to read it at, so that a piece can be read at its
 * end without falling into the next. NextBreak must agree with PieceAt on where pieces begin. Both
 * read their parameters from data_ by position, in the order the factories lay them down.
 */
#include "host/simulate/sources.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace rovesk::simulate {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

// The straight line from (t0, v0) to (t1, v1) at `time`, held at v0 up to t0
// and at v1 from t1 on. So it lies between its ends wherever it is read,
// also beyond a piece shorter than the step that reads it, and a line of no
// length is never divided by.
double Line(double t0, double v0, double t1, double v1, double time) {
    // Both tests are negated so that a NaN time returns v0 here instead of reaching the division.
    // From (0, 0) to (2, 10), time 0.5 gives 2.5 and time 3 gives 10.
    if (!(time > t0)) {
        return v0;
    }
    if (!(time < t1)) {
        return v1;
    }
    // 0 < time - t0 <= t1 - t0, and lerp keeps within its ends on [0, 1].
    return std::lerp(v0, v1, (time - t0) / (t1 - t0));
}

}  // namespace

// Surplus times or values are dropped: 3 times and 2 values are stored as t0, t1, v0, v1. The
// equal counts are what lets PwlTimes take the first half of data_ as the times.
Waveform Waveform::Pwl(const std::vector<double>& times, const std::vector<double>& values) {
    const std::size_t points = std::min(times.size(), values.size());
    std::vector<double> data(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(points));
    data.insert(data.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(points));
    return Waveform(Shape::kPwl, std::move(data));
}

Waveform Waveform::Sine(double offset, double amplitude, double frequency, double delay,
                        double phaseDegrees) {
    return Waveform(Shape::kSine,
                    {offset, amplitude, frequency, delay, phaseDegrees * std::numbers::pi / 180.0});
}

Waveform Waveform::Pulse(double low, double high, double delay, double rise, double fall,
                         double width, double period) {
    return Waveform(Shape::kPulse, {low, high, delay, rise, fall, width, period});
}

std::span<const double> Waveform::PwlTimes() const noexcept {
    return {data_.data(), data_.size() / 2};
}

// Skips all points at `time` itself. For times {0, 1, 1, 2} and time 1 the result is 3, so the
// piece starts from the second of the equal points and takes the value after the jump.
std::size_t Waveform::FirstPwlPointAfter(double time) const noexcept {
    const std::span<const double> times = PwlTimes();
    return static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), time) -
                                    times.begin());
}

// At passes the same time twice, while OverStep passes the step's middle as pieceTime and its end
// as time. Choices between pieces must therefore test pieceTime; testing `time` would bring in the
// value after a break at the step's end.
double Waveform::PieceAt(double pieceTime, double time) const noexcept {
    const std::vector<double>& d = data_;
    switch (shape_) {
        case Shape::kConstant:
            return d[0];
        case Shape::kStep:
            // A step that ends at d[1] has its middle before it and reads 0; the step that starts
            // there reads d[0].
            return pieceTime < d[1] ? 0.0 : d[0];
        case Shape::kPwl: {
            const std::span<const double> times = PwlTimes();
            const std::span<const double> values(d.data() + times.size(), times.size());
            // The first point after pieceTime; the piece runs from the one before.
            const std::size_t next = FirstPwlPointAfter(pieceTime);
            if (next == 0) {
                return values.front();
            }
            if (next == times.size()) {
                return values.back();
            }
            return Line(times[next - 1], values[next - 1], times[next], values[next], time);
        }
        case Shape::kSine: {
            const double offset = d[0], amplitude = d[1], frequency = d[2], delay = d[3];
            const double phase = d[4];
            // The held value equals the sine's value at the delay, so the curve is continuous
            // there. With offset 1, amplitude 2 and a phase of 90 degrees it is 3.
            if (pieceTime < delay) {
                return offset + amplitude * std::sin(phase);
            }
            return offset +
                   amplitude *
                       std::sin(2.0 * std::numbers::pi * frequency * (time - delay) + phase);
        }
        case Shape::kPulse: {
            const double low = d[0], high = d[1], delay = d[2], rise = d[3], fall = d[4];
            const double width = d[5], period = d[6];
            if (pieceTime < delay) {
                return low;
            }
            double start = delay;  // of the period that holds pieceTime
            if (period > 0.0) {
                // For delay 1, period 4 and pieceTime 10, floor(9 / 4) is 2, so the period starts
                // at 9 and local is 1.
                double periods = std::max(0.0, std::floor((pieceTime - delay) / period));
                if (periods > 0.0 && delay + periods * period > pieceTime) {
                    periods -= 1.0;  // the quotient was rounded up to a whole number
                }
                start += periods * period;
            }
            const double local = pieceTime - start;
            const double at = time - start;
            // local picks the piece and `at` is where it is read; `at` may lie past the piece's
            // end, where Line holds the end value. With a rise of 0 this test fails at once and
            // the pulse starts at high.
            if (local < rise) {
                return Line(0.0, low, rise, high, at);
            }
            if (local < rise + width) {
                return high;
            }
            if (local < rise + width + fall) {
                return Line(rise + width, high, rise + width + fall, low, at);
            }
            return low;
        }
    }
    return 0.0;
}

// The result is strictly later than `after`, so a caller that feeds each break back in moves
// forward and ends at infinity or never repeats a time.
double Waveform::NextBreak(double after) const noexcept {
    const std::vector<double>& d = data_;
    switch (shape_) {
        case Shape::kConstant:
            return kNever;
        case Shape::kStep:
            return d[1] > after ? d[1] : kNever;
        case Shape::kPwl: {
            const std::size_t next = FirstPwlPointAfter(after);
            return next < PwlTimes().size() ? PwlTimes()[next] : kNever;
        }
        case Shape::kSine:
            return d[3] > after ? d[3] : kNever;
        case Shape::kPulse: {
            const double delay = d[2], rise = d[3], fall = d[4], width = d[5], period = d[6];
            if (delay > after) {
                return delay;
            }
            const double edges[] = {0.0, rise, rise + width, rise + width + fall};
            // The period that holds `after`, give or take one for rounding.
            const double number = period > 0.0 ? std::floor((after - delay) / period) : 0.0;
            // Covers the period before the estimate, the estimate and the one after, since past
            // the last edge the next break is the following period's start. With delay 1, rise 1,
            // width 2, fall 1, period 4 and `after` 10, the estimate is 2, the search starts at
            // period 1, and the first later edge is 9 + 3 = 12.
            const int periods = period > 0.0 ? 3 : 1;
            for (int i = 0; i < periods; ++i) {
                const double k = std::max(0.0, number - 1.0) + i;
                // The edges ascend, so while a pulse fits in its period the first time found is
                // also the earliest.
                for (const double edge : edges) {
                    const double time = delay + k * period + edge;
                    if (time > after) {
                        return time;
                    }
                }
            }
            return kNever;
        }
    }
    return kNever;
}

}  // namespace rovesk::simulate
