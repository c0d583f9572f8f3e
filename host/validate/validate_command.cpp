// udm-host validate: the conformance run, one process per case group.
#include <chrono>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/report.h"
#include "host/validate/case_groups.h"
#include "host/validate/group_report.h"
#include "host/validate/verdict.h"
#include "platform/child_process.h"

namespace rovesk::host {
namespace {

using validate::GroupedFinding;
using validate::GroupResult;
using validate::Status;

// Seconds one group may run when the command line gives no --timeout. With it, a component that
// hangs costs about 60 s from its first hang on: 30 in the group that hangs and 30 shared by all
// the groups after it.
constexpr double kDefaultTimeout = 30.0;

// Cases of a group named beside a finding; the rest are counted.
constexpr std::size_t kCasesNamed = 3;
// What the text shows of each line a group's process printed: its end.
constexpr std::size_t kShownLineBytes = 160;

using Clock = std::chrono::steady_clock;

// Read from the steady clock, so a change of the system's time during a run cannot alter what
// Budget takes off.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Three significant digits without trailing zeros: 30.0 reads "30 s" and 2.5 reads "2.5 s".
std::string Seconds(double seconds) {
    std::ostringstream text;
    text << std::setprecision(3) << seconds << " s";
    return text.str();
}

// The time the groups may take. Each has the full timeout until one runs out
// of it: that shows a component that hangs, and the later groups, which make
// the same calls, would most likely hang too. They share one more timeout
// between them, and those that find none of it left are not run.
class Budget {
  public:
    explicit Budget(double timeout) : timeout_(timeout) {}

    // The limit of the next group; nothing when it is not to run.
    std::optional<double> Next() const {
        // Until a group times out, the time the others took does not count: with a timeout of 30,
        // a group that ends after 29 s leaves the next one its full 30.
        if (!hungIn_) {
            return timeout_;
        }
        // What is left can fall below zero, not just to it: the measured time also takes in
        // starting the process and collecting its result, so it can exceed the limit the group was
        // given.
        if (shared_ <= 0.0) {
            return std::nullopt;
        }
        return shared_;
    }

    // To be called once after each group that ran, before the next call of Next. With a timeout of
    // 30, a group that times out sets shared_ to 30; a later one that takes 12 s leaves 18, which
    // is the limit of the group after it; if that one uses up its 18, Next gives nothing from then
    // on.
    void Spent(const GroupResult& group, bool timedOut, double seconds) {
        if (hungIn_) {
            shared_ -= seconds;
        } else if (timedOut) {
            hungIn_ = group.name;
            shared_ = timeout_;
        }
    }

    // Only for use after Next returned nothing: that happens only once hungIn_ is set, and it is
    // read here without a check.
    std::string WhyNotRun() const {
        return "not run: the component hangs (group '" + *hungIn_ + "' ran out of its " +
               Seconds(timeout_) + ", and the groups after it of " + Seconds(timeout_) + " more)";
    }

  private:
    double timeout_;
    // The first group that timed out. Set once and not replaced by later timeouts; its presence is
    // what switches Next and Spent from the full timeout to the shared one.
    std::optional<std::string> hungIn_;
    // Seconds left to the groups after the hang; without meaning while hungIn_ is empty.
    double shared_ = 0.0;
};

void PrintGroup(const GroupResult& group, std::ostream& out) {
    const char* status = group.status == Status::kPassed   ? "PASS"
                         : group.status == Status::kFailed ? "FAIL"
                                                           : "SKIP";
    // The width holds for the name alone, but std::left would stay on the stream, so std::right
    // puts the alignment back for whatever is printed next.
    out << status << "  " << std::left << std::setw(17) << group.name << std::right
        << group.description;
    if (group.status == Status::kSkipped) {
        out << ": " << group.reason;
    } else {
        const std::size_t failed = group.failedCases();
        out << " (" << group.cases.size() << " case(s)";
        if (failed > 0) {
            // A group can fail with every case passed, as when its process crashes between two
            // cases or after the last one. The line then says so, since a count of failed cases
            // would show nothing wrong.
            out << ", " << failed << " failed";
        } else if (group.status == Status::kFailed) {
            out << ", and a fault outside them";
        }
        out << ')';
    }
    out << '\n';
    const validate::OutputTail& output = group.output;
    if (output.totalLines > 0) {
        out << "      its process printed " << output.bytes << " byte(s) in " << output.totalLines
            << " line(s)";
        // The totals cover all the output that was kept, while output.lines holds only its tail,
        // so a reader is told when lines are left out: of 50 short lines, the last 20 are shown.
        if (output.lines.size() < output.totalLines) {
            out << ", the last " << output.lines.size() << " shown";
        }
        out << ":\n";
        for (const std::string_view line : output.lines) {
            out << "      | ";
            // A line of 200 bytes is printed as "..." and its last 160. Only the text is shortened
            // this way; the JSON carries the lines of the tail as they are stored.
            if (line.size() > kShownLineBytes) {
                out << "..." << Printable(line.substr(line.size() - kShownLineBytes)) << '\n';
            } else {
                out << Printable(line) << '\n';
            }
        }
    }
}

void PrintGrouped(const GroupedFinding& grouped, std::ostream& out) {
    out << "  " << Printable(contract::Text(grouped.finding)) << '\n';
    for (const GroupedFinding::Where& where : grouped.seenIn) {
        out << "      in " << where.group;
        // Five cases a to e read ": 'a', 'b', 'c' and 2 more case(s)". A finding seen outside any
        // case has an empty list, and its line ends after the group's name.
        for (std::size_t c = 0; c < where.cases.size() && c < kCasesNamed; ++c) {
            out << (c > 0 ? ", '" : ": '") << Printable(where.cases[c]) << '\'';
        }
        if (where.cases.size() > kCasesNamed) {
            out << " and " << where.cases.size() - kCasesNamed << " more case(s)";
        }
        out << '\n';
    }
}

// The findings are given as indices into the document's own "findings" list, so a fault that
// several groups share is written once. They must come from the same GroupFindings result that
// fills that list.
Json GroupJson(const GroupResult& group, const std::vector<std::size_t>& findings) {
    Json cases = Json::array();
    for (const validate::ReportedCase& c : group.cases) {
        cases.push_back({{"name", c.name}, {"passed", c.passed()}});
    }
    Json entry{{"name", group.name},
               {"description", group.description},
               {"status", validate::StatusName(group.status)}};
    if (!group.reason.empty()) {
        entry["reason"] = group.reason;
    }
    entry["process"] = group.process;
    entry["cases"] = cases;
    entry["findings"] = findings;
    // "lines" counts every line printed, while "tail" holds only the kept ones, so the two can
    // differ.
    entry["output"] = {{"bytes", group.output.bytes},
                       {"lines", group.output.totalLines},
                       {"tail", group.output.lines}};
    return entry;
}

// The finding's own members with "seenIn" added beside them, not nested under a member of their
// own.
Json GroupedJson(const GroupedFinding& grouped) {
    Json json(grouped.finding);
    Json seenIn = Json::array();
    for (const GroupedFinding::Where& where : grouped.seenIn) {
        seenIn.push_back({{"group", where.group}, {"cases", where.cases}});
    }
    json["seenIn"] = seenIn;
    return json;
}

constexpr Operand kOperands[] = {kLibraryOperand};
// The group's name comes before the library: CaseGroupCommand takes the first operand as the
// group, and ValidateCommand builds the child's arguments in this same order.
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
    "  the last call. Prints one line per group, what its process printed, each\n"
    "  finding once with the groups and cases it showed up in, and 'N passed, M\n"
    "  failed'; exits 1 when anything failed or was not run. A hanging component\n"
    "  costs about twice --timeout, not --timeout per group.\n"};

const CommandSpec kCaseGroupCommand{
    "case-group", kGroupOperands, "",
    "  run one case group of the conformance run and report to the channel that\n"
    "  --report names, one JSON record a line (validate starts it; without\n"
    "  --report, on standard output)\n"};

int ValidateCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    const ParsedOptions parsed = ParseLibraryOptions(kValidateCommand, arguments,
                                                     {.timeout = true, .texts = true}, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const LibraryOptions& options = *parsed.options;
    // The groups run in new processes of this same executable, started with the case-group
    // command.
    const std::string self = platform::ExecutablePath();
    const double timeout = options.timeout.value_or(kDefaultTimeout);

    // Each group on its own: what one group's process did never decides
    // whether another runs, but for the time a hang has used up.
    std::vector<GroupResult> groups;
    Budget budget(timeout);
    for (const validate::CaseGroup& group : validate::CaseGroups()) {
        const std::optional<double> limit = budget.Next();
        if (!limit) {
            groups.push_back(validate::NotRun(group, budget.WhyNotRun()));
        } else {
            // The texts given to validate are passed on, so that each child makes its calls with
            // the same ones as asked for here.
            std::vector<std::string> childArguments{"case-group", std::string(group.name),
                                                    options.library};
            for (std::string& text : TextArguments(options)) {
                childArguments.push_back(std::move(text));
            }
            const Clock::time_point start = Clock::now();
            const platform::ChildResult child =
                platform::RunChildWithReport(self, childArguments, *limit);
            groups.push_back(validate::Collect(group, child));
            // Comes after Collect because it takes the name from the stored result. The timeout
            // itself is read from the child, as a GroupResult has no field for it.
            budget.Spent(groups.back(), child.timedOut, SecondsSince(start));
        }
        // Text goes out group by group, so a long run shows its progress. JSON is a single
        // document and can only be written once all groups are known, so nothing may be printed
        // before it.
        if (!options.json) {
            PrintGroup(groups.back(), out);
            out << std::flush;
        }
    }

    // Indexed by the value of Status, so the size must grow with that enum.
    std::size_t count[3] = {};
    bool escaped = false;
    for (const GroupResult& group : groups) {
        ++count[static_cast<int>(group.status)];
        escaped = escaped || group.escaped;
    }
    const std::size_t passed = count[static_cast<int>(Status::kPassed)];
    const std::size_t failed = count[static_cast<int>(Status::kFailed)];
    const std::size_t skipped = count[static_cast<int>(Status::kSkipped)];
    // Called with the groups in the order they ran: ofGroup[g] below belongs to groups[g].
    const validate::GroupedFindings findings = validate::GroupFindings(groups);
    if (options.json) {
        Json groupList = Json::array();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            groupList.push_back(GroupJson(groups[g], findings.ofGroup[g]));
        }
        Json findingList = Json::array();
        for (const GroupedFinding& grouped : findings.findings) {
            findingList.push_back(GroupedJson(grouped));
        }
        WriteDocument({{"command", "validate"},
                       {"library", options.library},
                       {"timeout", timeout},
                       {"groups", groupList},
                       {"findings", findingList},
                       {"summary", {{"passed", passed}, {"failed", failed}, {"skipped", skipped}}}},
                      out, escaped);
    } else {
        if (!findings.findings.empty()) {
            out << "\nfindings (" << findings.findings.size()
                << "), each with where it showed up:\n";
            for (const GroupedFinding& grouped : findings.findings) {
                PrintGrouped(grouped, out);
            }
            out << '\n';
        }
        out << passed << " passed, " << failed << " failed";
        if (skipped > 0) {
            out << ", " << skipped << " skipped";
        }
        out << '\n';
    }
    // A skipped group fails the run too, because its rules were not checked: three groups passed
    // and one not run is still a failure.
    return failed == 0 && skipped == 0 ? kExitOk : kExitFailure;
}

int CaseGroupCommand(Arguments arguments, std::ostream& out, std::ostream& err) {
    const ParsedOptions parsed = ParseLibraryOptions(
        kCaseGroupCommand, arguments, {.json = false, .texts = true, .report = true}, out, err);
    if (!parsed.options) {
        return parsed.exitCode;
    }
    const LibraryOptions& options = *parsed.options;
    // The records go to the channel that validate made, where nothing the
    // component prints can reach; started by hand, to stdout.
    std::optional<platform::ReportChannel> channel;
    // A channel that was asked for but cannot be opened ends the command before the library is
    // touched. Falling back to standard output would mix the records with what the component
    // prints.
    if (options.report) {
        channel = platform::ReportChannel::Open(*options.report);
        if (!channel) {
            err << "udm-host case-group: '" << *options.report << "' is no report channel\n";
            return kExitUsage;
        }
    }
    // The sink refers to channel and out, so both must outlive the writer; channel is declared
    // before it for that reason. Standard output is flushed at each record so that a crash does
    // not lose those already written.
    validate::GroupReportWriter report([&](std::string_view line) {
        if (channel) {
            channel->Write(line);
        } else {
            out << line << std::flush;
        }
    });
    // Must come before RunCaseGroup, which is where the component's code gets to run.
    platform::ExitOnCrash();
    const std::string& group = options.operands.front();
    if (!validate::RunCaseGroup(group, options.library, options.texts, report)) {
        err << "udm-host case-group: no group '" << group << "'\n";
        return kExitUsage;
    }
    // Findings do not change the exit code; they travel in the records. Collect takes any code but
    // 0 after the group's end as a crash, so a failing code here would add a fault that did not
    // happen.
    return kExitOk;
}

}  // namespace rovesk::host
