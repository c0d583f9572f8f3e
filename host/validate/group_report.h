// The report of one validate case group: the records its process sends the
// parent over its report channel (platform/child_process.h), which nothing
// the component prints can reach, and the parent's reading of them.
//
// One JSON object a line, each written at once, so that a crash loses
// nothing said before it:
//   {"case": NAME}        a case begins
//   {"call": TEXT}        the next call into the library
//   {"finding": {...}}    a broken rule in the open case (a Finding, as report.h writes it)
//   {"end": NAME}         the open case is over
//   {"skip": REASON}      the group cannot run (the library does not load, ...)
//   {"done": true}        the group is over
// A record whose texts held bytes that are not UTF-8 carries them escaped
// (EscapeInvalidUtf8), and "escaped": true beside its one other member.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/contract/contract.h"
#include "host/report.h"

namespace rovesk::host::validate {

// The group's side: each record goes to the sink as one line, its '\n'
// included.
class GroupReportWriter {
  public:
    using Sink = std::function<void(std::string_view line)>;
    explicit GroupReportWriter(Sink sink) : sink_(std::move(sink)) {}

    void Case(const std::string& name) { Record({{"case", name}}); }
    void Call(const std::string& call) { Record({{"call", call}}); }
    void Finding(const contract::Finding& finding) { Record({{"finding", Json(finding)}}); }
    void End(const std::string& name) { Record({{"end", name}}); }
    void Skip(const std::string& reason) { Record({{"skip", reason}}); }
    void Done() { Record({{"done", true}}); }

  private:
    void Record(Json record) const;
    Sink sink_;
};

struct ReportedCase {
    std::string name;
    bool ended = false;
    std::size_t findings = 0;  // the broken rules reported in it
    // A case passes when it ran to its end without a finding: a verdict of
    // the records, never of a word the group sends.
    bool passed() const noexcept { return ended && findings == 0; }
};

// What the parent read of a group's records.
struct GroupReport {
    std::vector<ReportedCase> cases;
    std::vector<contract::Finding> findings;                   // each filed under its case
    std::string lastCall = "loading the library and UDMInit";  // the last call announced
    std::optional<std::string> skip;
    bool done = false;
    bool escaped = false;  // some text came with bytes that are not UTF-8, escaped
    // Why the records cannot be trusted: the first that breaks the protocol
    // ("record 7 ..."); empty when every record was one.
    std::string malformed;
};

// Reads the records as they came. Never throws: anything that is not a
// record of the protocol, in its place, makes the report malformed, and the
// records after it are not read. A last line without its '\n' is a record
// the process did not finish writing, and is left out.
GroupReport ReadGroupReport(std::string_view records);

}  // namespace rovesk::host::validate
