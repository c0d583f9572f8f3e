/*
 * Reads one sweep argument into a named axis of values and maps run numbers to points in the
 * product of several axes. ReadSweep produces the axes, and RunCount bounds their product before
 * anyone counts through it. RunValues then turns a run number into one value per axis, and
 * RunFileName puts those values into a file name. PatternFault belongs before RunFileName, which
 * leaves the name as it is where a placeholder is missing.
 */
#include "host/simulate/sweep.h"

#include <cmath>

#include "host/simulate/number.h"
#include "host/simulate/output.h"
#include "host/simulate/text.h"
#include "support/truncation.h"

namespace rovesk::simulate {
namespace {

// Splits `text` at every `separator`.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    // The parts are views into the caller's text, which must outlive them. Empty parts are kept:
    // "1,,2" gives "1", "" and "2", and an empty text gives one empty part, so the result has at
    // least one element.
    std::vector<std::string_view> parts;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator)) {
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    return parts;
}

}  // namespace

SweepReading ReadSweep(std::string_view text, std::vector<Warning>& warnings) {
    const std::string origin = "--sweep " + std::string(text);
    const std::size_t equals = text.find('=');
    // The first equals sign ends the name; any later one belongs to the values and is left for the
    // number reader to judge.
    if (equals == std::string_view::npos || equals == 0) {
        return {
            std::nullopt,
            "--sweep expects NAME=V1,V2,... or NAME=START:STOP:COUNT[:log], got " + Quoted(text)};
    }
    SweepAxis axis{std::string(text.substr(0, equals)), {}, std::string(text)};
    const std::string_view values = text.substr(equals + 1);
    // Returns the fault, or "" once `value` is set. A slip is no fault: it adds a warning and the
    // number is still used.
    const auto number = [&](std::string_view written, std::string_view what,
                            std::optional<double>& value) -> std::string {
        const NumberReading reading = ReadNumber(written);
        if (!reading) {
            return origin + ": expected " + std::string(what) + NumberFaultText(reading, written);
        }
        if (std::optional<Slip> slip = NumberSlip(written, reading.value)) {
            warnings.push_back({slip->kind, origin, 0, std::move(slip->text)});
        }
        value = reading.value;
        return "";
    };
    // A single colon anywhere selects the range form, so a comma list cannot contain one.
    if (values.find(':') == std::string_view::npos) {
        for (const std::string_view written : Split(values, ',')) {
            std::optional<double> value;
            // The fault is tested first because `value` is still empty when there is one. Values
            // are kept in the order written, repeats included.
            if (std::string fault = number(written, "a value", value); !fault.empty()) {
                return {std::nullopt, fault};
            }
            axis.values.push_back(*value);
        }
        return {std::move(axis), ""};
    }
    const std::vector<std::string_view> parts = Split(values, ':');
    // A fourth part is accepted only when it is exactly "log"; "1:10:5:lin" ends in the fault
    // below.
    const bool log = parts.size() == 4 && parts[3] == "log";
    if (parts.size() != 3 && !log) {
        return {std::nullopt, origin + ": expected START:STOP:COUNT or START:STOP:COUNT:log"};
    }
    std::optional<double> start, stop, count;
    // All three numbers are read, left to right, before the first fault is looked for, so warnings
    // about later parts are recorded even when an earlier part fails. After the loop all three
    // hold a value.
    for (const std::string& fault :
         {number(parts[0], "the start", start), number(parts[1], "the stop", stop),
          number(parts[2], "the count", count)}) {
        if (!fault.empty()) {
            return {std::nullopt, fault};
        }
    }
    // The upper bound also keeps the count within 32 bits, which the truncation below needs.
    if (!ReadNumber(parts[2]).whole || *count < 1.0 || *count > static_cast<double>(kMostRuns)) {
        return {std::nullopt, origin + ": expected a whole count of values from 1 to " +
                                  std::to_string(kMostRuns) + ", got " + Quoted(parts[2])};
    }
    // The logarithms below are finite only above 0. Written as a negation, the test refuses a NaN
    // as well.
    if (log && !(*start > 0.0 && *stop > 0.0)) {
        return {std::nullopt, origin + ": a logarithmic sweep needs a start and a stop above 0"};
    }
    const auto n = static_cast<std::size_t>(TruncateToInt32(*count));
    for (std::size_t i = 0; i < n; ++i) {
        // Weighted so that the ends are START and STOP exactly, and no
        // difference of the two can overflow.
        const double t = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
        // 0:10:5 has t = 0.25 at i = 1 and gives 2.5; 1:1000:4:log has t = 1/3 there and gives
        // about 10.
        double value = log ? std::pow(10.0, std::log10(*start) * (1.0 - t) + std::log10(*stop) * t)
                           : *start * (1.0 - t) + *stop * t;
        // Going through log10 and pow can round the ends, so they are put in as given. The first
        // case is tested before the last, so a count of 1 gives START.
        value = i == 0 ? *start : i + 1 == n ? *stop : value;
        axis.values.push_back(value);
    }
    return {std::move(axis), ""};
}

std::optional<std::size_t> RunCount(std::span<const SweepAxis> axes) {
    std::size_t runs = 1;
    for (const SweepAxis& axis : axes) {
        // Dividing the limit avoids a product that could overflow: after an axis of 4000 values,
        // one of 3000 allows at most 3333 runs before it, so the result is empty. The emptiness
        // test comes first and guards the division; an empty axis makes the count 0. Without axes
        // the count is 1.
        if (axis.values.empty() || runs > kMostRuns / axis.values.size()) {
            return axis.values.empty() ? std::optional<std::size_t>(0) : std::nullopt;
        }
        runs *= axis.values.size();
    }
    return runs;
}

std::vector<double> RunValues(std::span<const SweepAxis> axes, std::size_t run) {
    std::vector<double> values(axes.size());
    // The run number is taken apart like a number with one digit per axis, the last axis being the
    // lowest digit. With axes of 2 and 3 values, run 4 gives 4 % 3 = 1 on the second, then 4 / 3 =
    // 1 and index 1 on the first. Every axis needs at least one value, or the remainder divides by
    // zero.
    for (std::size_t i = axes.size(); i-- > 0;) {
        values[i] = axes[i].values[run % axes[i].values.size()];
        run /= axes[i].values.size();
    }
    return values;
}

std::string ValueText(double value) {
    return ShortestText(value);
}

std::string RunFileName(std::string_view pattern, std::span<const SweepAxis> axes,
                        std::span<const double> values) {
    std::string name(pattern);
    for (std::size_t i = 0; i < axes.size(); ++i) {
        const std::string placeholder = "{" + axes[i].name + "}";
        const std::string text = ValueText(values[i]);
        // The search goes on behind the inserted text, so each occurrence is replaced once and the
        // loop ends. values[i] must belong to axes[i].
        for (std::size_t at = name.find(placeholder); at != std::string::npos;
             at = name.find(placeholder, at + text.size())) {
            name.replace(at, placeholder.size(), text);
        }
    }
    return name;
}

std::string PatternFault(std::string_view pattern, std::span<const SweepAxis> axes) {
    // Stops at the first axis whose placeholder is missing and names that one.
    for (const SweepAxis& axis : axes) {
        if (pattern.find("{" + axis.name + "}") == std::string_view::npos) {
            return "--csv " + Quoted(pattern) + " would give two runs one file: with a sweep, " +
                   "the name holds every swept parameter, {" + axis.name + "} too";
        }
    }
    return "";
}

}  // namespace rovesk::simulate
