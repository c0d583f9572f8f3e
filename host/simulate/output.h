// The CSV of a run, and the numbers that udm-host simulate writes.
#pragma once

#include <cstddef>
#include <fstream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace rovesk::simulate {

// One row per recorded state: time, then the chosen columns, each number the
// shortest text that reads back as the same double. A comment line before
// the header gives the unit of every column:
//     # units: s,m/s,N
//     time,v(1),G1.F
class CsvWriter {
  public:
    // The path "-" stands for `standardOutput`. Throws std::runtime_error
    // when the file cannot be written.
    CsvWriter(const std::string& path, const std::vector<std::string>& columns,
              const std::vector<std::string>& units, std::ostream& standardOutput);
    // It writes through a reference to its own file: it stays where it is.
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void Row(double time, std::span<const double> values);

    // Writes what is buffered, closes the file and returns the rows written;
    // throws when writing failed.
    std::size_t Finish();

  private:
    void Write(double value);
    void Flush();

    std::string path_;
    std::ofstream file_;
    std::ostream& out_;
    std::string buffer_;
    std::size_t rows_ = 0;
};

// About how many bytes a CSV of `rows` rows of `columns` values takes.
double CsvBytes(std::size_t rows, std::size_t columns);

// The shortest text that reads back as the same double: 0.1, 1e-07, -2.5e+300.
std::string ShortestText(double value);

}  // namespace rovesk::simulate
