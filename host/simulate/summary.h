// The summary of a finished run, as text and as one JSON document
// (--json): the network, its unknowns, the method, steps and Newton
// iterations, the final values with their units, the components' messages
// and the locks.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/report.h"
#include "host/simulate/simulator.h"

namespace rovesk::simulate {

// Lists the final values (Values() now) of the first 24 columns.
void PrintSummary(Simulator& simulator, const RunOptions& options, const RunSummary& summary,
                  std::ostream& out);

// The same facts, every selected column's final value among them.
host::Json SummaryJson(Simulator& simulator, const RunOptions& options, const RunSummary& summary);

// The measures of a run with their values (measures.h) and units: "-"
// for one without a value, null in JSON.
struct MeasureResult {
    const Measure* measure;
    std::optional<double> value;
    std::string unit;
};
void PrintMeasures(std::span<const MeasureResult> results, std::ostream& out);
host::Json MeasuresJson(std::span<const MeasureResult> results);

// The components' messages, each with its instance, severity and count:
// "messages           none" when there are none.
void PrintMessages(const std::vector<ComponentMessage>& messages, std::size_t dropped,
                   std::ostream& out);

}  // namespace rovesk::simulate
