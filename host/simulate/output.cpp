#include "host/simulate/output.h"

#include <cstdio>
#include <iomanip>
#include <stdexcept>

namespace rovesk::simulate {
namespace {

// Final values listed in the summary; a large network lists its first ones.
constexpr std::size_t kMaxListedValues = 24;

void PrintMessages(const std::vector<ComponentMessage>& messages, std::ostream& out) {
    if (messages.empty()) {
        out << "messages           none\n";
        return;
    }
    out << "messages           " << messages.size() << '\n';
    for (const ComponentMessage& message : messages) {
        std::string text = message.text;
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            text.insert(at + 1, "      ");
        }
        out << "  " << message.instance << ", severity " << message.severity << ":\n      " << text
            << '\n';
    }
}

}  // namespace

CsvWriter::CsvWriter(const std::string& path, const std::vector<std::string>& columns,
                     std::ostream& standardOutput)
    : path_(path), out_(path == "-" ? standardOutput : file_) {
    if (path != "-") {
        file_.open(path);
    }
    if (!out_) {
        throw std::runtime_error("cannot write '" + path + "'");
    }
    out_ << "time";
    for (const std::string& column : columns) {
        out_ << ',' << column;
    }
    out_ << '\n';
}

void CsvWriter::Row(double time, std::span<const double> values) {
    Write(time);
    for (const double value : values) {
        out_ << ',';
        Write(value);
    }
    out_ << '\n';
    ++rows_;
}

std::size_t CsvWriter::Finish() {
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
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", value);
    out_ << text;
}

double CsvBytes(std::size_t rows, std::size_t columns) {
    // A value takes up to 19 characters at 12 digits; most take about 15.
    constexpr double kBytesPerValue = 16.0;
    return static_cast<double>(rows) * (static_cast<double>(columns) + 1.0) * kBytesPerValue;
}

void PrintSummary(Simulator& simulator, double step, const RunSummary& summary, std::ostream& out) {
    const std::size_t unknowns = simulator.unknownCount();
    const std::size_t nodes = simulator.nodeUnknownCount();
    out << "network            " << simulator.netlist().file << ": "
        << simulator.netlist().elements.size() << " host elements, " << simulator.instanceCount()
        << " component instances\n"
        << "unknowns           " << unknowns << " (" << nodes << " node velocities, "
        << unknowns - nodes << " extra variables)\n"
        << "method             backward Euler, fixed step " << step
        << " s, one sparse LU factorisation\n"
        << "steps              " << summary.steps << ", to t = " << summary.endTime << " s\n"
        << "Newton iterations  " << summary.newtonIterations;
    if (summary.steps > 0) {
        out << " (" << std::fixed << std::setprecision(2)
            << static_cast<double>(summary.newtonIterations) / static_cast<double>(summary.steps)
            << " per step)" << std::defaultfloat << std::setprecision(6);
    }
    out << "\nfinal values\n";
    const std::vector<double> values = simulator.Values();
    const std::vector<std::string>& columns = simulator.columns();
    for (std::size_t i = 0; i < values.size() && i < kMaxListedValues; ++i) {
        out << "  " << std::left << std::setw(17) << columns[i] << std::right
            << std::setprecision(9) << values[i] << std::setprecision(6) << '\n';
    }
    if (values.size() > kMaxListedValues) {
        out << "  ... and " << values.size() - kMaxListedValues << " more\n";
    }
    PrintMessages(simulator.messages(), out);
    if (simulator.locksCounted()) {
        out << "locks              balanced after every call\n";
    } else {
        out << "locks              not counted: " << simulator.instanceCount()
            << " instances take fixed blocks (a process holds at most 65536 movable)\n";
    }
}

}  // namespace rovesk::simulate
