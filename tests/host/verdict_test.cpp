// validate's verdict: how a case group's report is read, and how a group's
// result follows from its report and its process, never from a word of the
// group's or of the component's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/validate/group_report.h"
#include "host/validate/verdict.h"

namespace rovesk::host::validate {
namespace {

// A group's records as its writer sends them.
std::string Records(const std::function<void(GroupReportWriter&)>& write) {
    std::string records;
    // The sink copies each piece out of the view as it arrives, so the string holds the records in
    // sending order, ready to be read in one go.
    GroupReportWriter writer([&](std::string_view line) { records += line; });
    write(writer);
    return records;
}

// No caseName is set here. Read back from a report, a finding must carry the case that was open
// when it was sent; the GroupFindings test fills the name in by hand.
const contract::Finding kNanRhs{.rule = "evaluate-rhs-not-finite",
                                .call = "call kind 3",
                                .instance = "validate1",
                                .subject = "slot 0",
                                .what = "writes a value that is not finite into slot 0",
                                .expected = "a finite value",
                                .seen = "nan"};

TEST(GroupReport, WrittenRecordsReadBackAsSent) {
    contract::Finding latin1 = kNanRhs;
    // A lone byte 0xE9 is a letter in Latin-1 but not valid UTF-8, so it cannot stand in JSON as
    // it is. It must come back as the four visible characters \xE9, with `escaped` set to tell
    // that text was altered on the way.
    latin1.seen = "caf\xE9";
    const std::string records = Records([&](GroupReportWriter& report) {
        report.Case("declare");
        report.Call("call kind 1");
        report.End("declare");
        report.Case("evaluate");
        report.Call("call kind 3");
        report.Finding(latin1);
        report.End("evaluate");
        report.Done();
    });
    const GroupReport read = ReadGroupReport(records);
    EXPECT_EQ(read.malformed, "");
    EXPECT_TRUE(read.done);
    ASSERT_EQ(read.cases.size(), 2u);
    EXPECT_TRUE(read.cases[0].passed());
    // This case was ended properly and still fails, because a finding was reported while it was
    // open.
    EXPECT_FALSE(read.cases[1].passed());
    // The latest call wins across cases: "call kind 1" is replaced, and neither the case's end nor
    // the group's end clears the value.
    EXPECT_EQ(read.lastCall, "call kind 3");
    ASSERT_EQ(read.findings.size(), 1u);
    EXPECT_EQ(read.findings[0].caseName, "evaluate");
    EXPECT_EQ(read.findings[0].seen, "caf\\xE9");
    EXPECT_TRUE(read.escaped);
}

// Anything but the protocol's records in their order makes the report
// malformed, and reading it never throws.
TEST(GroupReport, RecordsOutOfProtocolAreMalformed) {
    // Records are counted by line, from 1. `opened` is one record and `done` is two, so in opened
    // + done + opened the surplus record is number 4.
    const std::string opened = "{\"case\":\"a\"}\n";
    const std::string done = "{\"end\":\"a\"}\n{\"done\":true}\n";
    const struct {
        const char* what;
        std::string records;
        const char* malformed;  // empty: a sound report
    } cases[] = {
        {"a sound report", opened + done, ""},
        {"JSON-shaped junk", opened + "{\"finding\": 1}\n" + done,
         "record 2 is not a record the protocol knows"},
        {"a case that is a number", "{\"case\": 5}\n",
         "record 1 is not a record the protocol knows"},
        {"a finding's text that is a number", opened + "{\"finding\": {\"rule\": 5}}\n" + done,
         "record 2 is not a record the protocol knows"},
        {"two kinds in one record", "{\"case\":\"a\",\"done\":true}\n",
         "record 1 is not a record the protocol knows"},
        {"escaped, but false", "{\"case\":\"a\",\"escaped\":false}\n",
         "record 1 is not a record the protocol knows"},
        {"a component's text glued to a record", "chatter{\"case\":\"a\"}\n",
         "record 1 is not JSON"},
        {"an empty line", opened + "\n" + done, "record 2 is not JSON"},
        {"a record after the end", opened + done + opened, "record 4 follows the group's end"},
        {"a case ended that is not open", opened + "{\"end\":\"b\"}\n",
         "record 2 ends a case that is not open"},
        {"a case begun inside another", opened + opened,
         "record 2 begins a case while case 'a' is open"},
        {"the end with a case open", opened + "{\"done\":true}\n",
         "record 2 ends the group while case 'a' is open"},
        {"the end without a case", "{\"done\":true}\n",
         "record 1 ends the group without a case run or skipped"},
        {"a finding outside any case", "{\"finding\":{}}\n",
         "record 1 reports a finding outside any case"},
        {"a case after a skip", "{\"skip\":\"x\"}\n" + opened,
         "record 2 begins a case after the group was skipped"},
        {"a skip within a case", opened + "{\"skip\":\"x\"}\n",
         "record 2 skips the group in the midst of it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The message names the offending record even where sound ones follow: the junk row goes
        // on to a proper end, yet must still report record 2.
        EXPECT_EQ(ReadGroupReport(c.records).malformed, c.malformed);
    }
}

TEST(GroupReport, ALastLineCutOffIsLeftOut) {
    // The third line has no line end, as when a process dies while writing. It is dropped instead
    // of judged, so the report is well-formed but unfinished: case "a" stays open and the group's
    // end is missing.
    const GroupReport read = ReadGroupReport("{\"case\":\"a\"}\n{\"call\":\"call kind 3\"}\n{\"en");
    EXPECT_EQ(read.malformed, "");
    EXPECT_FALSE(read.done);
    EXPECT_EQ(read.lastCall, "call kind 3");
    ASSERT_EQ(read.cases.size(), 1u);
    EXPECT_FALSE(read.cases[0].ended);
}

// Builds the process half of a verdict. A non-zero exit does not set `crashed`, so that flag alone
// would let a bad exit through; a killed child has exitCode 0 by default, so the code alone would
// not do either.
platform::ChildResult Child(std::string report, bool exited = true, int exitCode = 0) {
    platform::ChildResult child;
    child.report = std::move(report);
    child.exited = exited;
    child.exitCode = exitCode;
    child.crashed = !exited;
    child.how = exited ? "exited with code " + std::to_string(exitCode) : "killed by signal 11";
    return child;
}

// A group passes only on a sound report that ends with the group's end, every
// case clean, from a process that then exited with 0; whatever the process
// printed on its other streams counts for nothing.
TEST(Collect, AGroupPassesOnlyOnASoundReportAndACleanEnd) {
    const CaseGroup group{"sequence", "the sequence"};
    const std::string sound = Records([](GroupReportWriter& report) {
        report.Case("evaluate");
        report.End("evaluate");
        report.Done();
    });
    const std::string withFinding = Records([](GroupReportWriter& report) {
        report.Case("evaluate");
        report.Finding(kNanRhs);
        report.End("evaluate");
        report.Done();
    });
    // With neither End nor Done, "evaluate" stays open and "call kind 3" is the last call, which
    // is what the crash finding further down has to name.
    const std::string cutShort = Records([](GroupReportWriter& report) {
        report.Case("evaluate");
        report.Call("call kind 3");
    });
    // Rows vary one half at a time. The row with a finding exits with 0, so only its report can
    // fail it; the row with exit code 1 has a sound report, so only the process can.
    const struct {
        const char* what;
        platform::ChildResult child;
        Status status;
        const char* rule;  // of the last finding; empty: none
    } cases[] = {
        {"a sound group", Child(sound), Status::kPassed, ""},
        {"a finding", Child(withFinding), Status::kFailed, "evaluate-rhs-not-finite"},
        {"no report at all, exit code 0", Child(""), Status::kFailed, "crash"},
        {"killed during a call", Child(cutShort, false), Status::kFailed, "crash"},
        {"a bad exit after the group's end", Child(sound, true, 1), Status::kFailed, "crash"},
        {"a malformed report", Child(sound + "{\"finding\": 1}\n"), Status::kFailed, "report"},
        {"a skipped group", Child("{\"skip\":\"cannot load\"}\n{\"done\":true}\n"),
         Status::kSkipped, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GroupResult result = Collect(group, c.child);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.findings.empty() ? "" : result.findings.back().rule, c.rule);
        // The verdict cannot contradict itself.
        EXPECT_EQ(result.status == Status::kFailed,
                  !result.findings.empty() || result.failedCases() > 0);
    }

    // A component that prints what looks like a whole passing report, its
    // own report lost: a failure, with the output shown.
    platform::ChildResult forged = Child("");
    forged.output = sound + "chatter";
    const GroupResult result = Collect(group, forged);
    EXPECT_EQ(result.status, Status::kFailed);
    EXPECT_EQ(result.output.lines.back(), "chatter");
    // No record was read, so there is no open case to file the failure under.
    EXPECT_EQ(result.findings.back().caseName, "");

    // The crash is filed under the case it happened in, with the call.
    const GroupResult killed = Collect(group, Child(cutShort, false));
    EXPECT_EQ(killed.findings.back().caseName, "evaluate");
    EXPECT_EQ(killed.findings.back().call, "call kind 3");
    // The case that never ended counts as failed, although the group sent no finding for it.
    EXPECT_EQ(killed.failedCases(), 1u);
}

TEST(OutputTail, KeepsTheLastLinesWithinItsBound) {
    std::string many;
    for (int line = 1; line <= 25; ++line) {
        many += "line " + std::to_string(line) + "\r\n";
    }
    const OutputTail tail = OutputTail::Of(many + "no line end");
    EXPECT_EQ(tail.totalLines, 26u);
    ASSERT_EQ(tail.lines.size(), OutputTail::kMaxLines);
    EXPECT_EQ(tail.lines.front(), "line 7");
    EXPECT_EQ(tail.lines.back(), "no line end");
    // Leaving out whole lines is not a cut; totalLines already tells of them.
    EXPECT_FALSE(tail.cut);

    // The last line alone is 5001 bytes, more than the byte bound. "first" is dropped and the long
    // line loses its front, so that its end, the "y", survives.
    const OutputTail long_ = OutputTail::Of("first\n" + std::string(5000, 'x') + "y\n");
    ASSERT_EQ(long_.lines.size(), 1u);
    EXPECT_EQ(long_.lines[0].size(), OutputTail::kMaxBytes);
    EXPECT_EQ(long_.lines[0].back(), 'y');
    EXPECT_TRUE(long_.cut);

    // Empty output is no lines, not one empty line.
    EXPECT_EQ(OutputTail::Of("").totalLines, 0u);
}

TEST(GroupFindings, OneFaultOnceWithTheGroupsAndCasesItShowedUpIn) {
    contract::Finding inEvaluate = kNanRhs;
    inEvaluate.caseName = "evaluate";
    contract::Finding inKind0 = kNanRhs;
    inKind0.caseName = "kind 0";
    inKind0.seen = "-nan";  // the same fault for all that
    contract::Finding inKind7 = inKind0;
    inKind7.caseName = "kind 7";
    contract::Finding other = inEvaluate;
    // Only `what` differs from inEvaluate, and that is enough to make it a separate fault.
    other.what = "writes a value that is not finite into slot 1";
    // "clean" has no findings but must keep its place in ofGroup. inKind0 comes twice in the last
    // group, which must not list its case or its fault twice.
    const std::vector<GroupResult> groups{
        {.name = "sequence", .findings = {inEvaluate, other}},
        {.name = "clean"},
        {.name = "other-kinds", .findings = {inKind0, inKind7, inKind0}},
    };
    const GroupedFindings grouped = GroupFindings(groups);
    ASSERT_EQ(grouped.findings.size(), 2u);
    const GroupedFinding& nan = grouped.findings[0];
    // The first occurrence supplies the text shown, so "nan" stays and the later "-nan" is not
    // kept.
    EXPECT_EQ(nan.finding.seen, "nan");
    // The merged finding belongs to no single case; the cases are listed in seenIn instead.
    EXPECT_EQ(nan.finding.caseName, "");
    ASSERT_EQ(nan.seenIn.size(), 2u);
    EXPECT_EQ(nan.seenIn[0].group, "sequence");
    EXPECT_EQ(nan.seenIn[0].cases, std::vector<std::string>{"evaluate"});
    EXPECT_EQ(nan.seenIn[1].group, "other-kinds");
    // The outer parentheses are needed: braces do not shield a comma from the preprocessor, which
    // would split the macro's arguments there.
    EXPECT_EQ(nan.seenIn[1].cases, (std::vector<std::string>{"kind 0", "kind 7"}));
    // One entry per group, in the order of `groups`, holding indexes into grouped.findings:
    // "sequence" has both faults, "clean" none, "other-kinds" just the first.
    EXPECT_EQ(grouped.ofGroup, (std::vector<std::vector<std::size_t>>{{0, 1}, {}, {0}}));
}

TEST(ReportChannel, OpensOnlyWhatNamesAnOpenChannel) {
    // In turn: empty, not a number, negative, a number with text after it, one too large for an
    // integer type, and a well-formed number that no open channel is expected to have.
    for (const char* name : {"", "x", "-1", "3x", "99999999999999999999999", "987654"}) {
        EXPECT_FALSE(platform::ReportChannel::Open(name)) << name;
    }
}

}  // namespace
}  // namespace rovesk::host::validate
