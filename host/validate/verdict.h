// The verdict of validate: each case group's, from its report and what
// became of its process, and the faults of the whole run, each once with the
// groups and cases it showed up in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/contract/contract.h"
#include "host/validate/case_groups.h"
#include "host/validate/group_report.h"
#include "platform/child_process.h"

namespace rovesk::host::validate {

// The end of what a group's process printed (the component's own output,
// a sanitizer's report): what the report shows of it beside the verdict.
struct OutputTail {
    static constexpr std::size_t kMaxLines = 20;
    static constexpr std::size_t kMaxBytes = 4096;

    std::vector<std::string> lines;  // the last ones, as printed (a '\r' before '\n' taken off)
    std::size_t totalLines = 0;
    std::size_t bytes = 0;  // all the process printed, as far as the host kept it
    bool cut = false;       // the first line shown lost its beginning to kMaxBytes

    static OutputTail Of(std::string_view output);
};

enum class Status { kPassed, kFailed, kSkipped };
const char* StatusName(Status status);  // "passed", "failed", "skipped"

// Made with designated initializers: its texts are named.
struct GroupResult {
    std::string name{};
    std::string description{};
    Status status = Status::kSkipped;
    std::string reason{};   // why it was skipped
    std::string process{};  // what became of its process: "exited with code 0", "not started"
    std::vector<ReportedCase> cases{};
    std::vector<contract::Finding> findings{};
    OutputTail output{};
    bool escaped = false;  // some text came with bytes that are not UTF-8, escaped

    std::size_t failedCases() const noexcept;
};

// A group's verdict from its process: it passes only when its report is
// whole and sound, ends with the group's end, every case in it ran to its
// end without a finding and the process exited with 0 after it; a report
// that cannot be read, or is missing, is a finding of the group's, never a
// pass.
GroupResult Collect(const CaseGroup& group, const platform::ChildResult& child);

// A group that was not started, and why.
GroupResult NotRun(const CaseGroup& group, std::string reason);

// One fault of the run: a finding of the same rule, call, subject and what
// (the first one's texts), and where it showed up.
struct GroupedFinding {
    contract::Finding finding;  // without a case
    struct Where {
        std::string group;
        std::vector<std::string> cases;  // empty: outside any case
    };
    std::vector<Where> seenIn;
};

// The faults of every group, in the order they first showed up, and for
// each group the indices of its faults.
struct GroupedFindings {
    std::vector<GroupedFinding> findings;
    std::vector<std::vector<std::size_t>> ofGroup;
};
GroupedFindings GroupFindings(const std::vector<GroupResult>& groups);

}  // namespace rovesk::host::validate
