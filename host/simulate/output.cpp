#include "host/simulate/output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "support/truncation.h"

namespace rovesk::simulate {
namespace {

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

}  // namespace rovesk::simulate
