// udm-host validate: the conformance run, one process per case group.
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/report.h"
#include "host/validate/case_groups.h"
#include "platform/child_process.h"

namespace rovesk::host {
namespace {

constexpr double kDefaultTimeout = 30.0;

struct CaseResult {
    std::string name;
    bool passed = false;
    bool ended = false;
};

// Made with designated initializers, like a Finding: its texts are named.
struct GroupResult {
    std::string name{};
    std::string description{};
    std::string status{};  // "passed", "failed" or "skipped"
    std::string reason{};  // why it was skipped
    std::string process{};
    std::vector<CaseResult> cases{};
    std::vector<contract::Finding> findings{};
};

// Reads a group's report and what became of its process.
GroupResult Collect(const validate::CaseGroup& group, const platform::ChildResult& child) {
    GroupResult result{.name = std::string(group.name),
                       .description = std::string(group.description),
                       .status = "passed",
                       .process = child.how};
    std::string lastCall = "loading the library and UDMInit";
    std::string lastOther;  // the last line that is not the report's, e.g. a sanitizer's
    bool done = false;
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const Json json = Json::parse(line, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            if (!line.empty()) {
                lastOther = line;
            }
            continue;
        }
        if (json.contains("case")) {
            result.cases.push_back({json["case"].get<std::string>()});
        } else if (json.contains("call")) {
            lastCall = json["call"].get<std::string>();
        } else if (json.contains("finding")) {
            result.findings.push_back(json["finding"].get<contract::Finding>());
        } else if (json.contains("end") && !result.cases.empty()) {
            result.cases.back().ended = true;
            result.cases.back().passed = json.value("passed", false);
        } else if (json.contains("skip")) {
            result.status = "skipped";
            result.reason = json["skip"].get<std::string>();
        } else if (json.contains("done")) {
            done = true;
        }
    }
    if (!done) {
        // A group passes only when its process says it is done: an exit code
        // alone proves nothing (a crash under some systems exits with 0).
        const std::string caseName = result.cases.empty() ? "" : result.cases.back().name;
        std::string seen = child.how;
        if (!lastOther.empty()) {
            seen += "; last said: " + lastOther;
        }
        result.findings.push_back({.rule = child.timedOut ? "hang" : "crash",
                                   .call = lastCall,
                                   .subject = "process",
                                   .what = "the case group's process " + child.how + " during " +
                                           lastCall +
                                           (caseName.empty() ? "" : " in case '" + caseName + "'"),
                                   .expected = "the group runs to its end",
                                   .seen = seen,
                                   .caseName = caseName});
    }
    if (!result.findings.empty()) {
        result.status = "failed";
    }
    return result;
}

void PrintGroup(const GroupResult& group, std::ostream& out) {
    std::size_t failedCases = 0;
    for (const CaseResult& c : group.cases) {
        failedCases += c.ended && c.passed ? 0 : 1;
    }
    const char* status = group.status == "passed"   ? "PASS"
                         : group.status == "failed" ? "FAIL"
                                                    : "SKIP";
    out << status << "  " << std::left << std::setw(17) << group.name << std::right
        << group.description;
    if (group.status == "skipped") {
        out << ": " << group.reason;
    } else {
        out << " (" << group.cases.size() << " case(s)";
        if (failedCases > 0) {
            out << ", " << failedCases << " failed";
        }
        out << ')';
    }
    out << '\n';
    for (const contract::Finding& finding : group.findings) {
        out << "      ";
        if (!finding.caseName.empty()) {
            out << "[" << finding.caseName << "] ";
        }
        out << contract::Text(finding) << '\n';
    }
}

constexpr Operand kOperands[] = {kLibraryOperand};
constexpr Operand kGroupOperands[] = {{"NAME", "the case group to run"}, kLibraryOperand};

}  // namespace

const CommandSpec kValidateCommand{
    "validate", kOperands,
    "run every case group of the conformance run, each in a\n"
    "process of its own, the failure paths included",
    "  run the conformance run on the component library: the normal sequence and\n"
    "  every failure path a host can produce (null handles and blocks, failing\n"
    "  locks, null output pointers, calls before UDMInit, odd instance names and\n"
    "  block offsets). Each case group runs in a process of its own, so a crash\n"
    "  or a hang fails its group with the signal or exception code, the case and\n"
    "  the last call. Prints one line per group and 'N passed, M failed'; exits 1\n"
    "  when anything failed.\n"};

const CommandSpec kCaseGroupCommand{
    "case-group", kGroupOperands, "",
    "  run one case group of the conformance run and report on standard output,\n"
    "  one JSON object a line (validate starts it)\n"};

int ValidateCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    const ParsedOptions parsed = ParseLibraryOptions(kValidateCommand, arguments,
                                                     {.timeout = true, .texts = true}, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const LibraryOptions& options = *parsed.options;
    const std::string self = platform::ExecutablePath();
    const double timeout = options.timeout.value_or(kDefaultTimeout);

    std::vector<GroupResult> groups;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    bool loads = true;
    for (const validate::CaseGroup& group : validate::CaseGroups()) {
        GroupResult result;
        if (!loads) {
            result = {.name = std::string(group.name),
                      .description = std::string(group.description),
                      .status = "skipped",
                      .reason = "the library does not load",
                      .process = "not started"};
        } else {
            std::vector<std::string> childArguments{"case-group", std::string(group.name),
                                                    options.library};
            for (std::string& text : TextArguments(options)) {
                childArguments.push_back(std::move(text));
            }
            const platform::ChildResult child = platform::RunChild(self, childArguments, timeout);
            result = Collect(group, child);
            // A library that cannot be loaded fails its first group alone.
            loads = !result.cases.empty() || result.status == "skipped";
        }
        (result.status == "passed" ? passed : result.status == "failed" ? failed : skipped) += 1;
        if (!options.json) {
            PrintGroup(result, out);
            out << std::flush;
        }
        groups.push_back(std::move(result));
    }

    if (options.json) {
        Json list = Json::array();
        for (const GroupResult& group : groups) {
            Json cases = Json::array();
            for (const CaseResult& c : group.cases) {
                cases.push_back({{"name", c.name}, {"passed", c.ended && c.passed}});
            }
            Json entry{{"name", group.name},     {"description", group.description},
                       {"status", group.status}, {"process", group.process},
                       {"cases", cases},         {"findings", Json(group.findings)}};
            if (!group.reason.empty()) {
                entry["reason"] = group.reason;
            }
            list.push_back(entry);
        }
        const Json document{
            {"command", "validate"},
            {"library", options.library},
            {"groups", list},
            {"summary", {{"passed", passed}, {"failed", failed}, {"skipped", skipped}}}};
        out << document.dump(2) << '\n';
    } else {
        out << passed << " passed, " << failed << " failed";
        if (skipped > 0) {
            out << ", " << skipped << " skipped";
        }
        out << '\n';
    }
    return failed == 0 && skipped == 0 ? kExitOk : kExitFailure;
}

int CaseGroupCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    const ParsedOptions parsed =
        ParseLibraryOptions(kCaseGroupCommand, arguments, {.json = false, .texts = true}, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const std::string& group = parsed.options->operands.front();
    platform::ExitOnCrash();
    if (!validate::RunCaseGroup(group, parsed.options->library, parsed.options->texts, out)) {
        err << "udm-host case-group: no group '" << group << "'\n";
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace rovesk::host
