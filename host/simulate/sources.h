// The value of a force or velocity source over time: a constant, a step, a
// piecewise-linear curve, a sine or a train of pulses.
//
// A waveform is a sequence of pieces, each a smooth formula, joined at its
// breaks: the times where it jumps or has a corner. The transient makes
// every break a point of its time grid (transient.h), so that no step
// straddles one, and reads a source over a step from the piece that holds
// inside the step: at the step's end that is the value just before a break
// there, and a jump at a step's start acts over the whole step.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace rovesk::simulate {

class Waveform {
  public:
    enum class Shape { kConstant, kStep, kPwl, kSine, kPulse };

    Waveform() : Waveform(Shape::kConstant, {0.0}) {}

    static Waveform Constant(double value) { return Waveform(Shape::kConstant, {value}); }
    // 0 before `time`, `value` from `time` on.
    static Waveform Step(double value, double time) {
        return Waveform(Shape::kStep, {value, time});
    }
    // Straight lines through the points (times[i], values[i]), with times
    // ascending (two equal times make a jump to the second value); the first
    // value holds before the first time, the last value after the last.
    static Waveform Pwl(const std::vector<double>& times, const std::vector<double>& values);
    // offset + amplitude sin(2 pi frequency (t - delay) + phase), phase in
    // degrees; before `delay` the value it starts from.
    static Waveform Sine(double offset, double amplitude, double frequency, double delay,
                         double phaseDegrees);
    // `low` until `delay`, then a straight rise to `high` within `rise`, `high`
    // for `width`, a straight fall to `low` within `fall`, and `low` again; the
    // whole repeats every `period` from `delay` on, or happens once for a
    // period of 0. A rise or fall of 0 is a jump.
    static Waveform Pulse(double low, double high, double delay, double rise, double fall,
                          double width, double period);

    Shape shape() const noexcept { return shape_; }

    // The value at `time`; at a jump, the value after it.
    double At(double time) const noexcept { return PieceAt(time, time); }

    // What a step from `start` to `end` (start < end) reads: the value at
    // `end` of the piece that holds inside the step, read within that piece.
    // Where the time grid merged breaks closer together than its tolerance,
    // the step outlasts the piece, and reads the piece's value at its end: so
    // the value always lies within the waveform's own range.
    double OverStep(double start, double end) const noexcept {
        return PieceAt(start + 0.5 * (end - start), end);
    }

    // The first break later than `after`; infinity when there is none. In
    // time logarithmic in a pwl's points.
    double NextBreak(double after) const noexcept;

  private:
    Waveform(Shape shape, std::vector<double> data) : shape_(shape), data_(std::move(data)) {}

    // The value at `time` of the piece that holds at `pieceTime`, `time`
    // held within that piece.
    double PieceAt(double pieceTime, double time) const noexcept;

    // A pwl's times, and the index of its first point later than `time`.
    std::span<const double> PwlTimes() const noexcept;
    std::size_t FirstPwlPointAfter(double time) const noexcept;

    Shape shape_;
    // kConstant: value; kStep: value, time; kPwl: t0, t1, ..., v0, v1, ...;
    // kSine: offset, amplitude, frequency, delay, phase [rad]; kPulse: low,
    // high, delay, rise, fall, width, period.
    std::vector<double> data_;
};

}  // namespace rovesk::simulate
