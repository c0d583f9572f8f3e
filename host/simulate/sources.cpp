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

Waveform Waveform::Pwl(const std::vector<double>& times, const std::vector<double>& values) {
    std::vector<double> data;
    data.reserve(2 * times.size());
    for (std::size_t i = 0; i < times.size() && i < values.size(); ++i) {
        data.push_back(times[i]);
        data.push_back(values[i]);
    }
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

double Waveform::PieceAt(double pieceTime, double time) const noexcept {
    const std::vector<double>& d = data_;
    switch (shape_) {
        case Shape::kConstant:
            return d[0];
        case Shape::kStep:
            return pieceTime < d[1] ? 0.0 : d[0];
        case Shape::kPwl: {
            const std::size_t points = d.size() / 2;
            auto t = [&d](std::size_t i) { return d[2 * i]; };
            auto v = [&d](std::size_t i) { return d[2 * i + 1]; };
            if (pieceTime < t(0)) {
                return v(0);
            }
            // The last point at or before pieceTime.
            std::size_t low = 0;
            std::size_t high = points;
            while (high - low > 1) {
                const std::size_t middle = low + (high - low) / 2;
                (t(middle) <= pieceTime ? low : high) = middle;
            }
            if (low + 1 == points) {
                return v(low);
            }
            return Line(t(low), v(low), t(low + 1), v(low + 1), time);
        }
        case Shape::kSine: {
            const double offset = d[0], amplitude = d[1], frequency = d[2], delay = d[3];
            const double phase = d[4];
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
                double periods = std::max(0.0, std::floor((pieceTime - delay) / period));
                if (periods > 0.0 && delay + periods * period > pieceTime) {
                    periods -= 1.0;  // the quotient was rounded up to a whole number
                }
                start += periods * period;
            }
            const double local = pieceTime - start;
            const double at = time - start;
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

double Waveform::NextBreak(double after) const noexcept {
    const std::vector<double>& d = data_;
    switch (shape_) {
        case Shape::kConstant:
            return kNever;
        case Shape::kStep:
            return d[1] > after ? d[1] : kNever;
        case Shape::kPwl:
            for (std::size_t i = 0; i < d.size(); i += 2) {
                if (d[i] > after) {
                    return d[i];
                }
            }
            return kNever;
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
            const int periods = period > 0.0 ? 3 : 1;
            for (int i = 0; i < periods; ++i) {
                const double k = std::max(0.0, number - 1.0) + i;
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
