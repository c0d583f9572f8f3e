/*
 * Reads measure lines into Measure records and computes their values while a run goes by, without
 * storing the curve. ReadMeasure checks one line against the table of kinds. MeasureRun then keeps
 * one State per measure: Observe joins each new time point to the one before into a straight
 * piece, Segment folds that piece into the State, and Results turns the States into numbers at the
 * end. The points must come in time order, since each piece starts where the last one ended.
 */
#include "host/simulate/measures.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/simulate/line_reader.h"
#include "host/simulate/text.h"

namespace rovesk::simulate {
namespace {

struct KindEntry {
    MeasureKind kind;
    std::string_view name;
    std::string_view argument;  // "" for none
    bool window;
};

// Reading, messages and window checks all take their facts from this table. A new kind needs a row
// here as well as a case in MeasureRun::Results and, if it reads no window, one in Segment.
constexpr std::array<KindEntry, 7> kKinds{{
    {MeasureKind::kMax, "max", "", true},
    {MeasureKind::kMin, "min", "", true},
    {MeasureKind::kPeakToPeak, "pp", "", true},
    {MeasureKind::kRms, "rms", "", true},
    {MeasureKind::kFinal, "final", "", false},
    {MeasureKind::kAt, "at", "the time in s", false},
    {MeasureKind::kCross, "cross", "the level", true},
}};

// The result of the search is dereferenced unchecked, so every MeasureKind must have its row in
// kKinds.
const KindEntry& EntryOf(MeasureKind kind) {
    return *std::find_if(kKinds.begin(), kKinds.end(),
                         [kind](const KindEntry& entry) { return entry.kind == kind; });
}

// The value at `t` of the straight piece from (t0, v0) to (t1, v1), as a
// weighted mean, so that no difference of two values can overflow.
double Between(double t0, double v0, double t1, double v1, double t) {
    // Two points at one time make a jump; the value after it is taken, which also avoids 0 / 0.
    if (t1 == t0) {
        return v1;
    }
    const double f = (t - t0) / (t1 - t0);
    return v0 * (1.0 - f) + v1 * f;
}

// Where between va and vb (which lie on both sides of it) the level lies,
// from 0 to 1; on halves where a difference would overflow.
double Fraction(double level, double va, double vb) {
    double f = (level - va) / (vb - va);
    // With va = -1.5e308, vb = 1.5e308 and level 0, vb - va is infinite, but the halves give
    // 0.75e308 / 1.5e308 = 0.5.
    if (!std::isfinite(level - va) || !std::isfinite(vb - va)) {
        f = (level / 2 - va / 2) / (vb / 2 - va / 2);
    }
    // Rounding may push the quotient just outside 0 to 1, which would put the crossing outside its
    // piece.
    return std::clamp(f, 0.0, 1.0);
}

}  // namespace

std::string_view MeasureKindName(MeasureKind kind) {
    return EntryOf(kind).name;
}

std::optional<MeasureKind> MeasureKindNamed(std::string_view name) {
    for (const KindEntry& entry : kKinds) {
        if (entry.name == name) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

std::string_view MeasureArgument(MeasureKind kind) {
    return EntryOf(kind).argument;
}

bool MeasureTakesWindow(MeasureKind kind) {
    return EntryOf(kind).window;
}

// The words are taken strictly in the order of the line, and the first fault throws, so a Measure
// that is returned has passed every check here. The column is kept as text: whether it exists is
// not checked at this point.
Measure ReadMeasure(LineReader& line, Position at, std::span<const Measure> earlier) {
    Measure measure;
    measure.file = line.file();
    measure.at = at;
    const Token name = line.Take({"the measure's", "name"});
    if (!IsParameterName(name.text)) {
        throw line.Error(name.at, "expected the measure's name (" + std::string(kNameRule) +
                                      ", a letter or '_' first), got " + Quoted(name.text));
    }
    for (const Measure& other : earlier) {
        if (other.name == name.text) {
            throw line.Error(name.at, "the measure name " + Quoted(name.text) +
                                          " is taken by the measure of " + other.file + ":" +
                                          std::to_string(other.at.line));
        }
    }
    measure.name = std::string(name.text);
    const Token kind = line.Take({"the measure's", "kind"});
    const std::optional<MeasureKind> named = MeasureKindNamed(kind.text);
    if (!named) {
        throw line.Error(
            kind.at, "expected the measure's kind, max, min, pp, rms, final, at or cross, got " +
                         Quoted(kind.text));
    }
    measure.kind = *named;
    const Token column = line.Take({"the measure's", "column (as --output names them: x(1), G.F)"});
    measure.column = std::string(column.text);
    measure.columnAt = column.at;
    if (const std::string_view argument = MeasureArgument(measure.kind); !argument.empty()) {
        // A time before 0 is refused for `at`, while the level of `cross` may have either sign.
        measure.argument = line.Number(
            {{}, argument}, measure.kind == MeasureKind::kAt ? Sign::kNotNegative : Sign::kAny);
    }
    bool from = false, to = false;
    while (const std::optional<Token> word = line.Peek()) {
        line.Skip();
        // A word passes if it is a `from` or `to` not yet seen, so the two may come in either
        // order, but `from 1 from 2` fails at the second `from`.
        if ((word->text != "from" || from) && (word->text != "to" || to)) {
            throw line.Error(word->at, "unexpected " + Quoted(word->text) +
                                           ": expected 'from T1', 'to T2' or the end");
        }
        if (!MeasureTakesWindow(measure.kind)) {
            throw line.Error(word->at, "a measure of " + Quoted(MeasureKindName(measure.kind)) +
                                           " takes no window, got " + Quoted(word->text));
        }
        const bool start = word->text == "from";
        (start ? from : to) = true;
        (start ? measure.from : measure.to) = line.Number(
            {{}, start ? "the window's start in s" : "the window's end in s"}, Sign::kNotNegative);
    }
    // Without `to` the end is infinite, so `from` alone passes. Equal bounds pass too: max and min
    // then give the value at that instant, and rms gives nothing.
    if (measure.to < measure.from) {
        throw line.Error(line.end(), "expected the window's end at or after its start, got from " +
                                         FormatValue(measure.from) + " to " +
                                         FormatValue(measure.to));
    }
    return measure;
}

// values[i] belongs to the i-th measure, so values must be at least as long as the list of
// measures. Two measures of one column each get their own entry and State.
void MeasureRun::Observe(double time, std::span<const double> values) {
    for (std::size_t i = 0; i < measures_.size(); ++i) {
        State& state = states_[i];
        const double value = values[i];
        // The first point is a piece of no length, so that a window or an
        // `at` of t = 0 sees it.
        Segment(measures_[i], state, state.started ? state.time : time,
                state.started ? state.value : value, time, value);
        state.started = true;
        state.time = time;
        state.value = value;
    }
}

void MeasureRun::Segment(const Measure& measure, State& state, double t0, double v0, double t1,
                         double v1) {
    switch (measure.kind) {
        case MeasureKind::kFinal:
            // Overwritten at each point, so the last one observed stands.
            state.result = v1;
            return;
        case MeasureKind::kAt:
            // The first piece that holds the time decides. A time that falls on a point is thus
            // answered by the piece ending there, and if two points share that time, by the value
            // before the jump.
            if (!state.result && t0 <= measure.argument && measure.argument <= t1) {
                state.result = Between(t0, v0, t1, v1, measure.argument);
            }
            return;
        default:
            break;
    }
    // The piece within the window.
    const double a = std::max(t0, measure.from);
    const double b = std::min(t1, measure.to);
    if (a > b) {
        return;
    }
    const double va = Between(t0, v0, t1, v1, a);
    const double vb = Between(t0, v0, t1, v1, b);
    // A straight piece has its extremes at its ends, so these two values suffice. low and high are
    // set together, which Results relies on for pp.
    state.low = std::min({state.low.value_or(va), va, vb});
    state.high = std::max({state.high.value_or(va), va, vb});
    // The integral of the square, of the values over the largest magnitude
    // so far, so that no square overflows.
    const double scale = std::max({state.scale, std::abs(va), std::abs(vb)});
    // The sum so far was taken over the old scale. When the scale grows from 2 to 4, shrink is 0.5
    // and the sum is multiplied by 0.25. At an old scale of 0 the sum is still 0 and needs no
    // change.
    if (scale > state.scale && state.scale > 0.0) {
        const double shrink = state.scale / scale;
        state.squares *= shrink * shrink;
    }
    state.scale = scale;
    if (scale > 0.0) {
        const double sa = va / scale, sb = vb / scale;
        // The exact integral of the square of a straight line. From 0 to 3 over 2 s, the scale is
        // 3 and the sum 2 * (0 + 0 + 1) / 3 = 0.667; Results gives 3 * sqrt(0.667 / 2) = 1.732,
        // the root of 3.
        state.squares += (b - a) * (sa * sa + sa * sb + sb * sb) / 3.0;
    }
    state.duration += b - a;
    if (measure.kind == MeasureKind::kCross && !state.result) {
        const double level = measure.argument;
        // The ends are compared first, so a curve that starts on the level or just touches it at a
        // point counts as reaching it. Otherwise the ends must lie on different sides: level 2
        // between 1 at 0 s and 5 at 4 s gives 0 + 4 * 0.25 = 1 s.
        if (va == level) {
            state.result = a;
        } else if (vb == level) {
            state.result = b;
        } else if ((va < level) != (vb < level)) {
            state.result = a + (b - a) * Fraction(level, va, vb);
        }
    }
}

// One entry per measure, in the order of the measures, empty ones included, so a caller can pair
// them by index.
std::vector<std::optional<double>> MeasureRun::Results() const {
    std::vector<std::optional<double>> results;
    for (std::size_t i = 0; i < measures_.size(); ++i) {
        const State& state = states_[i];
        switch (measures_[i].kind) {
            case MeasureKind::kMax:
                results.push_back(state.high);
                break;
            case MeasureKind::kMin:
                results.push_back(state.low);
                break;
            case MeasureKind::kPeakToPeak:
                results.push_back(state.high ? std::optional<double>(*state.high - *state.low)
                                             : std::nullopt);
                break;
            case MeasureKind::kRms:
                // A window that met the run at a single instant has no duration to divide by.
                results.push_back(state.duration > 0.0
                                      ? std::optional<double>(
                                            state.scale * std::sqrt(state.squares / state.duration))
                                      : std::nullopt);
                break;
            case MeasureKind::kFinal:
            case MeasureKind::kAt:
            case MeasureKind::kCross:
                results.push_back(state.result);
                break;
        }
    }
    return results;
}

}  // namespace rovesk::simulate
