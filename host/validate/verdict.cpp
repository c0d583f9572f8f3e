/*
 * Turns what a child process left behind into a verdict, then merges the verdicts' findings across
 * the run. Collect reads the records, adds findings of its own for a broken report or a bad end of
 * the process, and only then sets the status, so that every fault counts. NotRun makes the same
 * kind of result for a group without a process. GroupFindings takes the results in run order and
 * folds equal findings into one, keeping indices from each group to its faults.
 */
#include "host/validate/verdict.h"

#include <algorithm>

namespace rovesk::host::validate {

OutputTail OutputTail::Of(std::string_view output) {
    OutputTail tail;
    tail.bytes = output.size();
    std::vector<std::string_view> lines;
    // A '\n' ends a line and does not open another, so "a\n" is one line and "a\r\nb" is two, "a"
    // and "b". A last line without its '\n' still counts, as a crash often leaves one.
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\n'), output.size());
        std::string_view line = output.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        output.remove_prefix(std::min(end + 1, output.size()));
    }
    tail.totalLines = lines.size();
    std::size_t room = kMaxBytes;
    // Walks back from the last line until 20 lines or 4096 bytes are taken, line ends not counted.
    // With a last line of 2000 bytes and one of 3000 before it, the last is kept whole, 2096 bytes
    // of room remain, and the other keeps only its final 2096.
    for (std::size_t k = lines.size(); k-- > 0 && tail.lines.size() < kMaxLines;) {
        std::string_view line = lines[k];
        if (line.size() > room) {
            tail.cut = true;
            tail.lines.emplace_back(line.substr(line.size() - room));
            break;
        }
        room -= line.size();
        tail.lines.emplace_back(line);
    }
    // The lines were gathered last first.
    std::reverse(tail.lines.begin(), tail.lines.end());
    return tail;
}

const char* StatusName(Status status) {
    switch (status) {
        case Status::kPassed:
            return "passed";
        case Status::kFailed:
            return "failed";
        case Status::kSkipped:
            break;
    }
    return "skipped";
}

// A case that never ended counts as failed even without a finding, so one cut short by a crash is
// included.
std::size_t GroupResult::failedCases() const noexcept {
    return static_cast<std::size_t>(std::count_if(
        cases.begin(), cases.end(), [](const ReportedCase& c) { return !c.passed(); }));
}

GroupResult Collect(const CaseGroup& group, const platform::ChildResult& child) {
    GroupReport report = ReadGroupReport(child.report);
    // A cut report can look merely unfinished, since an incomplete last line is left out in
    // reading, so the cut has to be named here. A fault already found in the records comes first
    // and is kept.
    if (report.malformed.empty() && child.reportCut) {
        report.malformed = "is longer than the " + std::to_string(platform::kKeptOutput) +
                           " bytes the host keeps of it";
    }
    GroupResult result{.name = std::string(group.name),
                       .description = std::string(group.description),
                       .reason = report.skip.value_or(""),
                       .process = child.how,
                       .cases = std::move(report.cases),
                       .findings = std::move(report.findings),
                       .output = OutputTail::Of(child.output),
                       .escaped = report.escaped};
    // The case that was running when the records stopped, if any; the findings added below are
    // filed under it.
    const std::string openCase =
        !result.cases.empty() && !result.cases.back().ended ? result.cases.back().name : "";
    const std::string lastPrinted = result.output.lines.empty()
                                        ? "nothing printed"
                                        : "its last line printed: " + result.output.lines.back();
    if (!report.malformed.empty()) {
        result.findings.push_back({.rule = "report",
                                   .call = report.lastCall,
                                   .subject = "report channel",
                                   .what = "the case group's report " + report.malformed,
                                   .expected = "the records of a case group, in their order",
                                   .seen = "a process that " + child.how + ", " + lastPrinted,
                                   .caseName = openCase});
    }
    // An exit code alone proves nothing (a crash under some systems exits
    // with 0): a group is over only when its report says so.
    const bool endedWell = child.exited && child.exitCode == 0;
    const char* rule = child.timedOut ? "hang" : "crash";
    // Reading stops at a malformed record, so a missing end is then no news if the process exited
    // with 0, and the report finding stands alone. With sound records, or with a bad exit, it is a
    // fault of its own: a process that exits with 0 and sends no record at all ends up here.
    if (!report.done && (report.malformed.empty() || !endedWell)) {
        result.findings.push_back(
            {.rule = rule,
             .call = report.lastCall,
             .subject = "process",
             .what = "the case group's process " + child.how + " while in this call",
             .expected = "the group runs to its end",
             .seen = lastPrinted,
             .caseName = openCase});
    } else if (report.done && !endedWell) {
        result.findings.push_back(
            {.rule = rule,
             .call = "the end of the process",
             .subject = "process",
             .what = "the case group's process " + child.how + " after the group's end",
             .expected = "exit code 0",
             .seen = lastPrinted});
    }
    const bool clean = result.findings.empty() && result.failedCases() == 0;
    // A skip counts only when nothing went wrong: a group that reports a skip and then crashes has
    // failed.
    result.status = !clean ? Status::kFailed : report.skip ? Status::kSkipped : Status::kPassed;
    return result;
}

GroupResult NotRun(const CaseGroup& group, std::string reason) {
    return {.name = std::string(group.name),
            .description = std::string(group.description),
            .status = Status::kSkipped,
            .reason = std::move(reason),
            .process = "not started"};
}

GroupedFindings GroupFindings(const std::vector<GroupResult>& groups) {
    GroupedFindings gathered;
    for (const GroupResult& group : groups) {
        // This reference stays valid through the inner loop because ofGroup grows only once per
        // group, here.
        std::vector<std::size_t>& own = gathered.ofGroup.emplace_back();
        for (const contract::Finding& finding : group.findings) {
            const auto same = std::find_if(gathered.findings.begin(), gathered.findings.end(),
                                           [&](const GroupedFinding& known) {
                                               const contract::Finding& first = known.finding;
                                               // The expected and seen texts are not compared, so
                                               // findings that differ only there become one and
                                               // keep the texts of the first.
                                               return first.rule == finding.rule &&
                                                      first.call == finding.call &&
                                                      first.subject == finding.subject &&
                                                      first.what == finding.what;
                                           });
            // Taken before the push_back below, which can invalidate the iterator. For a new
            // finding it equals the old size, which is the index the finding is about to get.
            const std::size_t index = static_cast<std::size_t>(same - gathered.findings.begin());
            if (same == gathered.findings.end()) {
                contract::Finding first = finding;
                first.caseName.clear();
                gathered.findings.push_back({std::move(first), {}});
            }
            GroupedFinding& grouped = gathered.findings[index];
            // Groups are handled one after another, so an entry for this group can only be the
            // last one. A fault found twice in A and once in B thus gets two entries, and its
            // index goes once into each group's list. This relies on group names being distinct.
            if (grouped.seenIn.empty() || grouped.seenIn.back().group != group.name) {
                grouped.seenIn.push_back({group.name, {}});
                own.push_back(index);
            }
            std::vector<std::string>& cases = grouped.seenIn.back().cases;
            if (!finding.caseName.empty() &&
                std::find(cases.begin(), cases.end(), finding.caseName) == cases.end()) {
                cases.push_back(finding.caseName);
            }
        }
    }
    return gathered;
}

}  // namespace rovesk::host::validate
