#include "host/simulate/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <stdexcept>

#include "host/report.h"
#include "support/truncation.h"

namespace rovesk::simulate {
namespace {

// Final values listed in the summary; a large network lists its first ones.
constexpr std::size_t kMaxListedValues = 24;
// Final values read at a time.
constexpr std::size_t kValueBlock = 4096;

void PrintMessages(const std::vector<ComponentMessage>& messages, std::size_t dropped,
                   std::ostream& out) {
    if (messages.empty()) {
        out << "messages           none\n";
        return;
    }
    out << "messages           " << messages.size() << '\n';
    for (const ComponentMessage& message : messages) {
        out << "  " << host::Printable(message.instance) << ", severity " << message.severity;
        if (message.count > 1) {
            out << " (" << message.count << " times)";
        }
        out << ':';
        // Each line of the text indented, and shown escaped.
        std::string_view text = message.text;
        for (bool more = true; more;) {
            const std::size_t end = text.find('\n');
            more = end != std::string_view::npos;
            out << "\n      " << host::Printable(text.substr(0, end));
            text.remove_prefix(more ? end + 1 : text.size());
        }
        out << '\n';
    }
    if (dropped > 0) {
        out << "  ... and " << dropped << " different message(s) more, not kept\n";
    }
}

// The buffer is written out when it holds this much.
constexpr std::size_t kFlushSize = 1 << 20;

// Enough for the longest shortest text of a double, "-2.2250738585072014e-308".
constexpr std::size_t kNumberSize = 32;

// Appends the shortest text of `value`. Whole numbers below 1e5 in
// magnitude, many in a network's columns (zeros above all), are written as
// integers: the same text, since below 1e5 the plain form is never longer
// than the exponent form, and at a fraction of the cost.
void AppendShortest(std::string& text, double value) {
    // Made on the stack and appended: growing the text by the most a
    // number takes would first fill those bytes for nothing.
    char number[kNumberSize];
    char* const first = number;
    char* const last = number + kNumberSize;
    std::to_chars_result end{};
    if (std::abs(value) < 1e5 && std::trunc(value) == value &&
        !(value == 0.0 && std::signbit(value))) {
        end = std::to_chars(first, last, TruncateToInt32(value));
    } else {
        end = std::to_chars(first, last, value);
    }
    text.append(first, end.ptr);
}

}  // namespace

std::string ShortestText(double value) {
    std::string text;
    AppendShortest(text, value);
    return text;
}

CsvWriter::CsvWriter(const std::string& path, const std::vector<std::string>& columns,
                     const std::vector<std::string>& units, std::ostream& standardOutput)
    : path_(path), out_(path == "-" ? standardOutput : file_) {
    if (path != "-") {
        file_.open(path, std::ios::binary);
    }
    if (!out_) {
        throw std::runtime_error("cannot write '" + path + "'");
    }
    buffer_ = "# units: s";
    for (const std::string& unit : units) {
        buffer_ += ',';
        buffer_ += unit;
    }
    buffer_ += "\ntime";
    for (const std::string& column : columns) {
        buffer_ += ',';
        buffer_ += column;
    }
    buffer_ += '\n';
}

void CsvWriter::Row(double time, std::span<const double> values) {
    Write(time);
    for (const double value : values) {
        buffer_ += ',';
        Write(value);
    }
    buffer_ += '\n';
    ++rows_;
    if (buffer_.size() >= kFlushSize) {
        Flush();
    }
}

void CsvWriter::Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

std::size_t CsvWriter::Finish() {
    Flush();
    if (file_.is_open()) {
        file_.close();
    } else {
        out_.flush();
    }
    if (!out_) {
        throw std::runtime_error("cannot write '" + path_ + "'");
    }
    return rows_;
}

void CsvWriter::Write(double value) {
    AppendShortest(buffer_, value);
}

double CsvBytes(std::size_t rows, std::size_t columns) {
    // A value takes up to 24 characters as its shortest text; most take
    // about 18.
    constexpr double kBytesPerValue = 19.0;
    return static_cast<double>(rows) * (static_cast<double>(columns) + 1.0) * kBytesPerValue;
}

void PrintSummary(Simulator& simulator, const RunOptions& options, const RunSummary& summary,
                  std::ostream& out) {
    const std::size_t unknowns = simulator.unknownCount();
    const std::size_t nodes = simulator.nodeUnknownCount();
    out << "network            " << simulator.netlist().file << ": "
        << simulator.netlist().elements.size() << " host elements, " << simulator.instanceCount()
        << " component instances\n"
        << "unknowns           " << unknowns << " (" << nodes << " node velocities, "
        << unknowns - nodes << " extra variables)\n"
        << "method             " << MethodTitle(options.method) << ", fixed step "
        << ShortestText(options.step) << " s, " << summary.factorisations << " sparse LU "
        << (summary.factorisations == 1 ? "factorisation" : "factorisations") << "\n"
        << "steps              " << summary.steps << ", to t = " << ShortestText(summary.endTime)
        << " s\n"
        << "Newton iterations  " << summary.newtonIterations;
    if (summary.steps > 0) {
        out << " (" << std::fixed << std::setprecision(2)
            << static_cast<double>(summary.newtonIterations) / static_cast<double>(summary.steps)
            << " per step)" << std::defaultfloat << std::setprecision(6);
    }
    out << "\nfinal values\n";
    // Every value is read (an output that is no longer finite stops the
    // run here too) before any is listed, a block at a time: a large
    // network's would take megabytes at once.
    const std::size_t count = simulator.selectedCount();
    std::vector<double> block(std::min(count, kValueBlock));
    std::vector<double> listed;
    for (std::size_t first = 0; first < count; first += block.size()) {
        const std::span<double> values(block.data(), std::min(block.size(), count - first));
        simulator.Values(first, values);
        for (std::size_t i = 0; i < values.size() && listed.size() < kMaxListedValues; ++i) {
            listed.push_back(values[i]);
        }
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::size_t column = simulator.selectedColumn(i);
        const std::string unit = simulator.unit(column);
        out << "  " << std::left << std::setw(17) << simulator.column(column) << std::right
            << std::setprecision(9) << listed[i] << std::setprecision(6)
            << (unit.empty() ? "" : " ") << unit << '\n';
    }
    if (count > kMaxListedValues) {
        out << "  ... and " << count - kMaxListedValues << " more\n";
    }
    PrintMessages(simulator.messages(), simulator.droppedMessages(), out);
    if (simulator.locksCounted()) {
        out << "locks              balanced after every call\n";
    } else {
        out << "locks              not counted: " << simulator.instanceCount()
            << " instances take fixed blocks (a process holds at most 65536 movable)\n";
    }
}

}  // namespace rovesk::simulate
