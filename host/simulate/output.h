// What udm-host simulate writes: the CSV of a run and its summary.
#pragma once

#include <cstddef>
#include <fstream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/simulate/simulator.h"

namespace rovesk::simulate {

// One row per recorded state: time, then the simulator's columns.
class CsvWriter {
  public:
    // The path "-" stands for `standardOutput`. Throws std::runtime_error
    // when the file cannot be written.
    CsvWriter(const std::string& path, const std::vector<std::string>& columns,
              std::ostream& standardOutput);

    void Row(double time, std::span<const double> values);

    // Closes the file and returns the rows written; throws when writing failed.
    std::size_t Finish();

  private:
    void Write(double value);

    std::string path_;
    std::ofstream file_;
    std::ostream& out_;
    std::size_t rows_ = 0;
};

// About how many bytes a CSV of `rows` rows of `columns` values takes.
double CsvBytes(std::size_t rows, std::size_t columns);

// The summary of a finished run with the fixed step `step`: network,
// unknowns, method, steps, Newton iterations, final values (Values() now),
// messages and locks.
void PrintSummary(Simulator& simulator, double step, const RunSummary& summary, std::ostream& out);

}  // namespace rovesk::simulate
